/*
 * Builds the main window's form and mirrors the view's state onto it. Build creates every widget,
 * records each one by control id in m_controls, and routes button, tick-box, choice, slider and
 * spin events to the CVocaryxView. OnViewRefreshed walks m_controls and the light images and
 * copies the view's visibility, enabling, texts, lamp states, meter, slider, step, Auto Stop,
 * pause glyph and focus onto the widgets, calling each setter only when the value differs. Build
 * must run before any refresh, because the refresh looks widgets up by id. Images are drawn in
 * code by Draw.
 */
#include "gui/MainForm.h"

#include "gui/OverviewPanel.h"

#include "app/CommandIds.h"
#include "app/ViewStates.h"
#include "app/VocaryxView.h"
#include "platform/wx/Toolkit.h"

#include <algorithm>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace {

// Side of the transport images in pixels; PlacePointers also uses it as the margin between the
// strip's ends and the slider's track.
constexpr int kImage = 20;
// Side of the marker pointer images, and the least gap PlacePointers keeps between the two
// pointers.
constexpr int kPointer = 9;

enum class Shape { ToStart, Left, Right, Play, Pause, Continue, Stop, Record, Light, Pointer };

// The images of the buttons, lights and pointers, drawn once.
wxBitmap Draw(Shape shape, const wxColour& colour, int nSize = kImage) {
    // A 32-bit bitmap cleared to fully transparent, so only the drawn shape shows over the button.
    wxBitmap bitmap(nSize, nSize, 32);
    bitmap.UseAlpha();
    wxMemoryDC dc(bitmap);
    dc.SetBrush(wxBrush(colour));
    dc.SetPen(wxPen(colour));
    dc.SetBackground(wxBrush(wxColour(0, 0, 0, 0)));
    dc.Clear();
    const int s = nSize;
    // A triangle with its upright side at xBase and its tip half the image away.
    const auto triangle = [&dc, s](int xBase, int nDirection) {
        // With s = 20, triangle(15, -1) gives the points (15,5), (15,15) and (5,10): a
        // left-pointing triangle half as wide as the image.
        wxPoint points[3] = {{xBase, s / 4}, {xBase, 3 * s / 4}, {xBase + nDirection * s / 2, s / 2}};
        dc.DrawPolygon(3, points);
    };
    switch (shape) {
        case Shape::ToStart:
            dc.DrawRectangle(s / 4, s / 4, 2, s / 2);
            triangle(3 * s / 4, -1);
            break;
        case Shape::Left:
            triangle(3 * s / 4, -1);
            break;
        case Shape::Right:
            triangle(s / 4, 1);
            break;
        case Shape::Play: {
            wxPoint points[3] = {{s / 4, s / 5}, {s / 4, 4 * s / 5}, {4 * s / 5, s / 2}};
            dc.DrawPolygon(3, points);
            break;
        }
        case Shape::Pause:
            dc.DrawRectangle(s / 4, s / 4, s / 6, s / 2);
            dc.DrawRectangle(s / 2 + s / 12, s / 4, s / 6, s / 2);
            break;
        case Shape::Continue: {
            dc.DrawRectangle(s / 4, s / 4, s / 8, s / 2);
            wxPoint points[3] = {{s / 2 - s / 16, s / 4}, {s / 2 - s / 16, 3 * s / 4}, {4 * s / 5, s / 2}};
            dc.DrawPolygon(3, points);
            break;
        }
        case Shape::Stop:
            dc.DrawRectangle(s / 4, s / 4, s / 2, s / 2);
            break;
        case Shape::Record:
        case Shape::Light:
            dc.DrawEllipse(s / 5, s / 5, 3 * s / 5, 3 * s / 5);
            break;
        case Shape::Pointer: {
            // The tip is at the top centre and the base on the bottom row, so the pointer points
            // up at the slider above it.
            wxPoint points[3] = {{s / 2, 0}, {0, s - 1}, {s - 1, s - 1}};
            dc.DrawPolygon(3, points);
            break;
        }
    }
    // The bitmap is released from the device context before it is returned.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

const wxColour kInk(40, 40, 40);

struct Transport {
    UINT nId;
    Shape shape;
    const char* pszName;
    const char* pszTip;
};
// Order here is the order of the buttons in the transport row.
constexpr Transport kTransport[] = {
    {IDC_TO_START, Shape::ToStart, "To start", "To start (Ctrl+A)"},
    {IDC_LEFT, Shape::Left, "Left", "Left by step (Ctrl+L)"},
    {IDC_RIGHT, Shape::Right, "Right", "Right by step (Ctrl+T)"},
    {IDC_PLAY, Shape::Play, "Play", "Play (Ctrl+Y)"},
    {IDC_PAUSE, Shape::Pause, "Pause", "Pause/Continue (Ctrl+U)"},
    {IDC_STOP, Shape::Stop, "Stop", "Stop (Ctrl+P)"},
    {IDC_RECORD, Shape::Record, "Record", "Record (Ctrl+R)"},
};

// A lamp's id, its accessible name and its lit colour; the unlit look is the same grey for every
// lamp.
struct Light {
    UINT nId;
    const char* pszName;
    wxColour colour;
};

}  // namespace

CMainForm::CMainForm(wxWindow* pParent, CVocaryxView& view, std::function<void()> onLayout)
    : wxPanel(pParent, wxID_ANY), m_view(view), m_onLayout(std::move(onLayout)) {
    // The theme draws the background: nothing of ours erases it, and a
    // changed text then redraws without an erase event and its context.
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    // Build needs the view, which must outlive the form, since the handlers and the refresh call
    // into it.
    Build();
}

wxWindow* CMainForm::Add(UINT nId, wxWindow* pWindow, const char* pszName) {
    // A repeated id replaces the earlier window in the map, so only the last one follows the view.
    m_controls[nId] = pWindow;
    if (pszName != nullptr) platform::SetAccessibleName(pWindow, pszName);
    return pWindow;
}

void CMainForm::Build() {
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    // A value keeps the size of its widest sample: a changed text then
    // costs no measuring of the new one, which the recording's texts would
    // pay several times a second.
    const auto value = [this](wxWindow* pParent, UINT nId, const char* pszName, const char* pszSample) {
        // wxST_NO_AUTORESIZE keeps the size fixed when the text later changes.
        auto* pText = new wxStaticText(pParent, static_cast<int>(nId), pszSample, wxDefaultPosition, wxDefaultSize,
                                       wxST_NO_AUTORESIZE);
        // The minimum size is the sample's best size, and the label is then cleared until the
        // first refresh fills it in.
        pText->SetMinSize(pText->GetBestSize());
        pText->SetLabelText("");
        return static_cast<wxStaticText*>(Add(nId, pText, pszName));
    };

    // The file's fields.
    auto* pFile = new wxStaticBoxSizer(wxVERTICAL, this, "File");
    wxStaticBox* pFileBox = pFile->GetStaticBox();
    pFile->Add(value(pFileBox, IDC_FORMAT, "Format", "PCM 44.100 kHz; 16 Bits; Stereo"), 0, wxALL, 3);
    auto* pSizes = new wxFlexGridSizer(2, 3, 12);
    pSizes->Add(new wxStaticText(pFileBox, wxID_ANY, "Full size, bytes:"));
    pSizes->Add(value(pFileBox, IDC_FULL_SIZE, "Full size", "9 999 999 999"));
    pSizes->Add(new wxStaticText(pFileBox, wxID_ANY, "Data size, bytes:"));
    pSizes->Add(value(pFileBox, IDC_DATA_SIZE, "Data size", "9 999 999 999"));
    pSizes->Add(new wxStaticText(pFileBox, wxID_ANY, "Length, sec.:"));
    pSizes->Add(value(pFileBox, IDC_LENGTH, "Length", "HHHHH:MM:SS.D"));
    pFile->Add(pSizes, 0, wxALL, 3);
    pFile->Add(value(pFileBox, IDC_SHARES, "Source shares", "Input 100%, Output 100%, Both 100%"), 0, wxALL, 3);

    // The status, the lights and the meter.
    auto* pStatus = new wxStaticBoxSizer(wxVERTICAL, this, "Status");
    wxStaticBox* pStatusBox = pStatus->GetStaticBox();
    pStatus->Add(value(pStatusBox, IDC_STATUS, "Status line", "Auto recording before 23:59:59"), 0, wxALL, 3);
    auto* pLights = new wxBoxSizer(wxHORIZONTAL);
    const Light lights[] = {{IDC_JOB_LIGHT, "Job light", wxColour(40, 90, 220)},
                            {IDC_PLAYING_LIGHT, "Playing light", wxColour(30, 170, 60)},
                            {IDC_RECORDING_LIGHT, "Recording light", wxColour(220, 30, 30)},
                            {IDC_PAUSED_LIGHT, "Paused light", wxColour(230, 180, 20)}};
    for (const Light& light : lights) {
        // The pair is the unlit grey image and then the lit coloured one, both 16 pixels.
        m_lightImages[light.nId] = {Draw(Shape::Light, wxColour(190, 190, 190), 16), Draw(Shape::Light, light.colour, 16)};
        auto* pBitmap = new wxStaticBitmap(pStatusBox, static_cast<int>(light.nId), m_lightImages[light.nId].first);
        // The tooltip doubles as the lamp's recorded state, which OnViewRefreshed compares before
        // swapping images.
        pBitmap->SetToolTip("Off");
        pLights->Add(Add(light.nId, pBitmap, light.pszName), 0, wxRIGHT, 4);
    }
    // A range of 8 means the view's meter value is read in eighths of full scale.
    m_pMeter = new wxGauge(pStatusBox, IDC_METER, 8, wxDefaultPosition, wxSize(120, 14));
    pLights->Add(Add(IDC_METER, m_pMeter, "Level meter"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
    pStatus->Add(pLights, 0, wxALL, 3);
    pStatus->Add(value(pStatusBox, IDC_LOST_MESSAGES, "Lost messages", "999 999 messages lost"), 0, wxALL, 3);
    pStatus->Add(value(pStatusBox, IDC_LOST_TIME, "Lost time", "HHH:MM:SS.D sec.lost"), 0, wxALL, 3);

    auto* pPosition = new wxStaticBoxSizer(wxVERTICAL, this, "Position (sec.):");
    pPosition->Add(value(pPosition->GetStaticBox(), IDC_POSITION, "Position", "HHHHH:MM:SS.D"), 0, wxALL, 3);

    auto* pGroups = new wxBoxSizer(wxHORIZONTAL);
    pGroups->Add(pFile, 1, wxEXPAND | wxRIGHT, 6);
    pGroups->Add(pStatus, 1, wxEXPAND | wxRIGHT, 6);
    pGroups->Add(pPosition, 0, wxEXPAND);
    pTop->Add(pGroups, 0, wxEXPAND | wxALL, 6);

    // The overview of the whole sound, between the status and the slider.
    m_pOverview = new COverviewPanel(this, m_view);
    pTop->Add(m_pOverview, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);

    // The slider, with the marker pointers under it.
    m_pSlider = new wxSlider(this, IDC_SLIDER, 0, 0, 200, wxDefaultPosition, wxSize(560, -1));
    // The track runs from 0 to 200; a page key moves 20 and an arrow key 1.
    m_pSlider->SetPageSize(20);
    m_pSlider->SetLineSize(1);
    pTop->Add(Add(IDC_SLIDER, m_pSlider, "Position"), 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
    // The strip is two pixels taller than a pointer, and the pointers are placed one pixel down
    // inside it.
    m_pPointerStrip = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(-1, kPointer + 2));
    Add(IDC_LEFT_POINTER, new wxStaticBitmap(m_pPointerStrip, IDC_LEFT_POINTER, Draw(Shape::Pointer, *wxBLUE, kPointer)),
        "Left marker pointer");
    Add(IDC_RIGHT_POINTER,
        new wxStaticBitmap(m_pPointerStrip, IDC_RIGHT_POINTER, Draw(Shape::Pointer, *wxRED, kPointer)),
        "Right marker pointer");
    pTop->Add(m_pPointerStrip, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);

    // The markers area.
    auto* pMarkers = new wxStaticBoxSizer(wxHORIZONTAL, this, "Markers");
    wxStaticBox* pMarkersBox = pMarkers->GetStaticBox();
    // The box is given the group's id so the refresh can show or hide the whole markers area as
    // one control.
    pMarkersBox->SetId(IDC_MARKERS_GROUP);
    Add(IDC_MARKERS_GROUP, pMarkersBox, nullptr);
    const auto button = [this](wxWindow* pParent, UINT nId, const char* pszText, const char* pszName) {
        return Add(nId, new wxButton(pParent, static_cast<int>(nId), pszText, wxDefaultPosition, wxDefaultSize,
                                     wxBU_EXACTFIT),
                   pszName);
    };
    const auto markerSide = [&](const char* pszSide, UINT nMark, UINT nGo, UINT nSpin, UINT nTime, const char* pszMarkName,
                                const char* pszGoName, const char* pszSpinName, const char* pszTimeName) {
        auto* pSide = new wxBoxSizer(wxHORIZONTAL);
        pSide->Add(new wxStaticText(pMarkersBox, wxID_ANY, pszSide), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
        pSide->Add(button(pMarkersBox, nMark, "Mark", pszMarkName), 0, wxRIGHT, 2);
        pSide->Add(button(pMarkersBox, nGo, "Go", pszGoName), 0, wxRIGHT, 2);
        // wxSP_WRAP and the ±1000 range stop the button from reaching an end, since OnSpin vetoes
        // every change anyway.
        auto* pSpin = new wxSpinButton(pMarkersBox, static_cast<int>(nSpin), wxDefaultPosition, wxDefaultSize,
                                       wxSP_VERTICAL | wxSP_WRAP);
        pSpin->SetRange(-1000, 1000);
        pSide->Add(Add(nSpin, pSpin, pszSpinName), 0, wxRIGHT, 3);
        pSide->Add(value(pMarkersBox, nTime, pszTimeName, "HHHHH:MM:SS.D"), 0, wxALIGN_CENTER_VERTICAL);
        return pSide;
    };
    pMarkers->Add(markerSide("Left:", IDC_SET_LEFT_MARK, IDC_GO_LEFT_MARK, IDC_LEFT_MARK_SPIN, IDC_LEFT_MARK_TIME,
                             "Set left mark", "Go to left mark", "Left mark nudge", "Left marker time"),
                  0, wxALL, 3);
    pMarkers->Add(markerSide("Right:", IDC_SET_RIGHT_MARK, IDC_GO_RIGHT_MARK, IDC_RIGHT_MARK_SPIN, IDC_RIGHT_MARK_TIME,
                             "Set right mark", "Go to right mark", "Right mark nudge", "Right marker time"),
                  0, wxALL, 3);
    pMarkers->Add(button(pMarkersBox, IDC_UNDO_MARKS, "UnDo", nullptr), 0, wxALL, 3);
    pMarkers->Add(button(pMarkersBox, IDC_REDO_MARKS, "ReDo", nullptr), 0, wxALL, 3);
    pMarkers->Add(button(pMarkersBox, IDC_SAVE_SELECTION, "Save as...", nullptr), 0, wxALL, 3);
    pMarkers->Add(Add(IDC_AUTO_STOP, new wxCheckBox(pMarkersBox, IDC_AUTO_STOP, "Auto Stop"), nullptr), 0,
                  wxALIGN_CENTER_VERTICAL | wxALL, 3);
    pTop->Add(pMarkers, 0, wxEXPAND | wxALL, 6);

    // The transport row.
    auto* pRow = new wxBoxSizer(wxHORIZONTAL);
    for (const Transport& t : kTransport) {
        // Only Record is drawn red; the others use the dark ink colour.
        auto* pButton = new wxBitmapButton(this, static_cast<int>(t.nId), Draw(t.shape, t.nId == IDC_RECORD ? *wxRED : kInk));
        pButton->SetToolTip(t.pszTip);
        pRow->Add(Add(t.nId, pButton, t.pszName), 0, wxRIGHT, 2);
    }
    auto* pStep = new wxChoice(this, IDC_STEP_LIST);
    for (const char* pszStep : kStepTexts) pStep->Append(pszStep);
    pStep->SetToolTip("Step value");
    pRow->Add(Add(IDC_STEP_LIST, pStep, "Step value"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
    auto* pUnsaved = new wxStaticText(this, IDC_UNSAVED, "You have unsaved data!", wxDefaultPosition, wxDefaultSize,
                                      wxST_NO_AUTORESIZE);
    pUnsaved->SetForegroundColour(wxColour(128, 0, 0));
    wxFont font = pUnsaved->GetFont();
    // Five sixths of the default size.
    font.SetFractionalPointSize(font.GetFractionalPointSize() * 5 / 6);
    pUnsaved->SetFont(font);
    // As with the values, the space is sized to the full warning first and the text is then
    // cleared, leaving the refresh to show or hide it.
    pUnsaved->SetMinSize(pUnsaved->GetBestSize());
    pUnsaved->SetLabelText("");
    pRow->Add(Add(IDC_UNSAVED, pUnsaved, "Unsaved data"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    pRow->Add(button(this, IDC_SPARE_D1, "D1", nullptr), 0, wxLEFT, 6);
    pTop->Add(pRow, 0, wxALL, 6);

    auto* pBottom = new wxBoxSizer(wxHORIZONTAL);
    pBottom->Add(button(this, IDC_INTERRUPT, "Interrupt work", nullptr), 0, wxRIGHT, 6);
    pBottom->Add(button(this, IDC_RCD_SRC_PARAMS, "Recording source and parameters", nullptr));
    pTop->Add(pBottom, 0, wxALL, 6);
    SetSizer(pTop);

    // Button and tick-box events from any child reach OnButton, which tells commands apart by the
    // id the widget was made with.
    Bind(wxEVT_BUTTON, &CMainForm::OnButton, this);
    Bind(wxEVT_CHECKBOX, &CMainForm::OnButton, this);
    pStep->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        m_view.OnStepSelected(event.GetSelection());
        // The view is refreshed at once so the form shows the new step without waiting for another
        // change.
        m_view.RefreshView();
    });
    // A drag shows the prospective position and repositions at its end; any
    // other change (keys, a click beside the thumb, assistive tools)
    // repositions at once.
    m_pSlider->Bind(wxEVT_SCROLL_THUMBTRACK, &CMainForm::OnSlider, this);
    m_pSlider->Bind(wxEVT_SCROLL_THUMBRELEASE, &CMainForm::OnSlider, this);
    m_pSlider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        // While the view records a drag, this change is left to the thumb release, which
        // repositions once.
        if (!m_view.m_bDragging) m_view.OnSliderEnd(m_pSlider->GetValue());
    });
    Bind(wxEVT_SPIN_UP, &CMainForm::OnSpin, this);
    Bind(wxEVT_SPIN_DOWN, &CMainForm::OnSpin, this);
    // The pointers are placed again on every resize of the strip, and Skip lets the default size
    // handling run too.
    m_pPointerStrip->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        PlacePointers();
        event.Skip();
    });
}

void CMainForm::OnButton(wxCommandEvent& event) {
    const int nId = event.GetId();
    // Only ids from 1000 up to 1999 are forwarded, so widgets made with wxID_ANY or other ids send
    // no command.
    if (nId >= 1000 && nId < 2000) m_view.OnCommand(static_cast<UINT>(nId));
}

void CMainForm::OnSlider(wxScrollEvent& event) {
    if (event.GetEventType() == wxEVT_SCROLL_THUMBTRACK) {
        // During the drag the event's position is passed, since the slider's value is not relied
        // on until the thumb is released.
        m_view.OnSliderDrag(event.GetPosition());
    } else {
        m_view.OnSliderEnd(m_pSlider->GetValue());
    }
}

void CMainForm::OnSpin(wxSpinEvent& event) {
    // Up moves the marker later, down earlier, by 0.1 s.
    const int nDelta = event.GetEventType() == wxEVT_SPIN_UP ? -1 : 1;
    if (event.GetId() == IDC_LEFT_MARK_SPIN) m_view.OnMarkerSpin(CMarkers::LEFT, nDelta);
    if (event.GetId() == IDC_RIGHT_MARK_SPIN) m_view.OnMarkerSpin(CMarkers::RIGHT, nDelta);
    event.Veto();  // the control keeps no value of its own
}

void CMainForm::PlacePointers() {
    // Along the slider's track: the two markers as fractions of the length.
    const int nWidth = m_pPointerStrip->GetClientSize().GetWidth();
    // The track is the strip's width less kImage at each end, kept at least one pixel so the
    // arithmetic stays positive.
    const int nTrack = std::max(1, nWidth - 2 * kImage);
    const double dLength = m_view.m_dLength;
    const CMarkers& markers = m_view.Markers();
    double dLeft = 0;
    double dRight = 1;
    // With no length both pointers sit at the ends, left at 0 and right at 1.
    if (dLength > 0) {
        dLeft = std::min(markers.GetLeft() / dLength, 1.0);
        dRight = std::min(markers.GetRight() / dLength, 1.0);
    }
    // For example, a width of 600 gives a 560 pixel track; a left marker at 25 of 100 seconds
    // gives 20 + 140 - 4 = 156, centring the 9 pixel pointer.
    int xLeft = kImage + static_cast<int>(dLeft * nTrack) - kPointer / 2;
    int xRight = kImage + static_cast<int>(dRight * nTrack) - kPointer / 2;
    // Pointers closer than their own width are spread around their midpoint: from 100 and 104 the
    // midpoint is 102, the left becomes 94 and the right 103, which is capped by the strip width
    // minus kPointer.
    if (xRight - xLeft < kPointer) {
        const int xMiddle = (xLeft + xRight) / 2;
        xLeft = std::max(0, xMiddle - kPointer / 2 - kPointer / 2);
        xRight = std::min(nWidth - kPointer, xLeft + kPointer);
        xLeft = xRight - kPointer;
    }
    m_controls[IDC_LEFT_POINTER]->Move(xLeft, 1);
    m_controls[IDC_RIGHT_POINTER]->Move(xRight, 1);
}

void CMainForm::OnViewRefreshed() {
    // The overview is woken on every refresh, before any early work here.
    m_pOverview->Wake();
    bool bLayout = false;
    for (auto& [nId, pWindow] : m_controls) {
        const bool bShown = m_view.IsControlVisible(nId);
        // Only a change in visibility calls for a new layout; texts and enabling are changed in
        // place.
        if (pWindow->IsShown() != bShown) {
            pWindow->Show(bShown);
            bLayout = true;
        }
        // Texts and lights are never greyed: they only show.
        const bool bTextOrLight = dynamic_cast<wxStaticText*>(pWindow) != nullptr ||
                                  dynamic_cast<wxStaticBitmap*>(pWindow) != nullptr || nId == IDC_METER ||
                                  nId == IDC_MARKERS_GROUP;
        const bool bEnabled = bTextOrLight || m_view.IsControlEnabled(nId);
        // IsThisEnabled looks at the widget's own flag, not its parent's, so a control inside a
        // disabled box is still compared by its own state.
        if (pWindow->IsThisEnabled() != bEnabled) pWindow->Enable(bEnabled);
        if (auto* pText = dynamic_cast<wxStaticText*>(pWindow)) {
            const wxString text = wxString::FromUTF8(m_view.ControlText(nId));
            // Values keep the size taken from their sample, so a new text needs no layout.
            if (pText->GetLabelText() != text) pText->SetLabelText(text);
        }
    }
    for (auto& [nId, images] : m_lightImages) {
        auto* pLight = static_cast<wxStaticBitmap*>(m_controls[nId]);
        const bool bLit = m_view.IsLit(nId);
        // The tooltip holds the last state shown, so the bitmap is replaced only when the lamp
        // turns on or off.
        if (pLight->GetToolTipText() != (bLit ? "On" : "Off")) {
            pLight->SetBitmap(bLit ? images.second : images.first);
            pLight->SetToolTip(bLit ? "On" : "Off");
        }
    }
    if (m_pMeter->GetValue() != m_view.MeterImage()) m_pMeter->SetValue(m_view.MeterImage());
    // The slider is not moved while the view records a drag, so the user's thumb is not pulled
    // back.
    if (m_pSlider->GetValue() != m_view.SliderPos() && !m_view.m_bDragging) m_pSlider->SetValue(m_view.SliderPos());
    auto* pStep = static_cast<wxChoice*>(m_controls[IDC_STEP_LIST]);
    if (pStep->GetSelection() != m_view.StepSelection()) pStep->SetSelection(m_view.StepSelection());
    auto* pAutoStop = static_cast<wxCheckBox*>(m_controls[IDC_AUTO_STOP]);
    if (pAutoStop->GetValue() != static_cast<bool>(m_view.IsChecked(IDC_AUTO_STOP))) {
        pAutoStop->SetValue(m_view.IsChecked(IDC_AUTO_STOP));
    }
    const bool bContinue = m_view.States().bContinue;
    // The glyph is redrawn only when the view switches between pause and continue, tracked in
    // m_bPauseShowsContinue.
    if (bContinue != m_bPauseShowsContinue) {
        m_bPauseShowsContinue = bContinue;
        static_cast<wxBitmapButton*>(m_controls[IDC_PAUSE])
            ->SetBitmapLabel(Draw(bContinue ? Shape::Continue : Shape::Pause, kInk));
    }
    // The pointers are placed only while they are visible, on top of the strip's own resize
    // handling.
    if (m_view.IsControlVisible(IDC_LEFT_POINTER)) PlacePointers();
    if (m_view.FocusControl() != m_nFocus) {
        m_nFocus = m_view.FocusControl();
        const auto it = m_controls.find(m_nFocus);
        // Focus moves only when the view asks for a different control, and only to an enabled
        // control that the form built.
        if (it != m_controls.end() && it->second->IsEnabled()) it->second->SetFocus();
    }
    if (bLayout) {
        Layout();
        // m_onLayout lets the owner respond after the form has laid out its children again.
        if (m_onLayout) m_onLayout();
    }
}
