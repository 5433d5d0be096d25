/*
 * Adds a format part to the save chooser through the toolkit's file dialog hook: labels for the
 * format and its attributes, and a change button. The hook reads every text from
 * CSaveFormatExtension. The button shows any pending warning, runs the PCM format chooser and
 * passes an accepted result to the extension, and then the labels are read again.
 * ChooseSaveFileWithFormat copies the extension's format into the answer once a file is chosen.
 */
#include "gui/SaveFormatHook.h"

#include "gui/ControlBinder.h"
#include "gui/DialogViews.h"
#include "platform/loop/MessageBox.h"
#include "platform/wx/Toolkit.h"
#include "ui/SaveFormatExtension.h"

#include <wx/event.h>
#include <wx/filedlgcustomize.h>
#include <wx/window.h>
#include <wx/toplevel.h>

namespace {

class CSaveFormatHook final : public wxFileDialogCustomizeHook {
public:
    explicit CSaveFormatHook(CSaveFormatExtension& extension) : m_extension(extension) {}

    void AddCustomControls(wxFileDialogCustomize& customizer) override {
        customizer.AddStaticText(WxText(m_extension.Text(IDC_SAVE_FORMAT_LABEL)));
        m_pFormat = customizer.AddStaticText(WxText(m_extension.Text(IDC_SAVE_FORMAT)));
        customizer.AddStaticText(WxText(m_extension.Text(IDC_SAVE_ATTRIBUTES_LABEL)));
        m_pAttributes = customizer.AddStaticText(WxText(m_extension.Text(IDC_SAVE_ATTRIBUTES)));
        wxFileDialogButton* pChange = customizer.AddButton(WxText(m_extension.Text(IDC_SAVE_CHANGE)));
        pChange->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnChange(); });
    }

private:
    void OnChange() {
        const std::string warning = m_extension.TakeWarning();
        if (!warning.empty()) MessageBox(warning, MB_OK | MB_ICONEXCLAMATION);
        // A chooser is made anew on each click.
        CPcmFormatChooser chooser = m_extension.MakeChooser();
        // Over the chooser, which is the active window now.
        if (RunDialogView(wxGetActiveWindow(), chooser) == IDOK) m_extension.OnFormatChosen(chooser.Result());
        // Both labels are re-read whether the chooser was accepted or not.
        m_pFormat->SetLabelText(WxText(m_extension.Text(IDC_SAVE_FORMAT)));
        m_pAttributes->SetLabelText(WxText(m_extension.Text(IDC_SAVE_ATTRIBUTES)));
    }

    CSaveFormatExtension& m_extension;
    // Set in AddCustomControls, which runs before the change button, their only user, can be
    // pressed.
    wxFileDialogStaticText* m_pFormat = nullptr;
    wxFileDialogStaticText* m_pAttributes = nullptr;
};

}  // namespace

bool ChooseSaveFileWithFormat(wxWindow* pParent, const FileChooserRequest& request, SaveChoice* pChoice) {
    // A zero format tag gets the plain chooser without the format part, and pChoice->wfFormat is
    // left as it was.
    if (request.wfFormat.wFormatTag == 0) {
        return platform::ChooseFile(pParent, true, request.caption, request.folder, request.name, request.filter,
                                    &pChoice->path);
    }
    CSaveFormatExtension extension(request.wfFormat, request.nFormatWarning);
    CSaveFormatHook hook(extension);
    if (!platform::ChooseFile(pParent, true, request.caption, request.folder, request.name, request.filter,
                              &pChoice->path, &hook)) {
        return false;
    }
    // Reached only when a file was chosen; a cancelled chooser leaves pChoice->wfFormat unchanged.
    pChoice->wfFormat = extension.Format();
    return true;
}
