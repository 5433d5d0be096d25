#include "app/OptionCommands.h"

#include "app/AppConfigHost.h"
#include "app/VocaryxApp.h"
#include "app/VocaryxView.h"
#include "ui/ConfigDlg.h"
#include "ui/RcdSrcParmDlg.h"

bool RunSettingsSheet(CVocaryxApp& app) {
    CAppConfigHost host(app);
    CConfigDlg dlg(app.m_settings, host);
    return app.Env().host.RunModal(dlg) == IDOK;
}

bool RunRecordingSourceDialog(CVocaryxApp& app) {
    CRcdSrcParmDlg dlg(app.m_rcdSrcParams.Params(), app.Env().mixer.LineNames());
    RcdSrcParams params{};
    if (app.Env().host.RunModal(dlg) != IDOK || !dlg.OnOk(&params)) return false;
    app.m_rcdSrcParams.SetParams(params);
    app.m_settings.strRcdSrcParm = app.m_rcdSrcParams.FullText();
    app.m_settings.Save();
    if (app.m_pView) app.m_pView->SetRecordingParams(params);
    return true;
}
