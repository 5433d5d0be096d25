/*
 * Runs the two Options dialogs modally through the host and applies only what an OK returns.
 */
#include "app/OptionCommands.h"

#include "app/AppConfigHost.h"
#include "app/VocaryxApp.h"
#include "app/VocaryxView.h"
#include "ui/ConfigDlg.h"
#include "ui/RcdSrcParmDlg.h"

bool RunSettingsSheet(CVocaryxApp& app) {
    CAppConfigHost host(app);
    CConfigDlg dlg(app.Settings(), host);
    return app.Env().host.RunModal(dlg) == IDOK;
}

bool RunRecordingSourceDialog(CVocaryxApp& app) {
    CRcdSrcParmDlg dlg(app.RecordingSource().Params(), app.Env().mixer.LineNames());
    RcdSrcParams params{};
    // Nothing changes unless the dialog closed with OK and OnOk filled params. The source is set
    // first, so FullText holds the new values when it is saved and when the view, if there is one,
    // gets them.
    if (app.Env().host.RunModal(dlg) != IDOK || !dlg.OnOk(&params)) return false;
    app.RecordingSource().SetParams(params);
    app.Settings().strRcdSrcParm = app.RecordingSource().FullText();
    app.Settings().Save();
    if (app.View()) app.View()->SetRecordingParams(params);
    return true;
}
