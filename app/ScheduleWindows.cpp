/*
 * Builds the schedule and log window controllers and runs each one modally through the
 * application's host; the schedule window gets a notifier for its OK.
 */
#include "app/ScheduleWindows.h"

#include "app/ScheduleNotifier.h"
#include "app/VocaryxApp.h"
#include "ui/LogController.h"
#include "ui/ScheduleDlg.h"

void ShowScheduleWindow(CVocaryxApp& app) {
    // The notifier lives only for this call, which spans the whole modal run that may call it.
    CScheduleNotifier notifier(app);
    // New jobs start with the application's recording parameters.
    CScheduleDlg dlg(app.UserKey(), notifier, app.RecordingSource().FullText());
    dlg.SetLineNames(app.Env().mixer.LineNames());
    app.Env().host.RunModal(dlg);
}

void ShowLogWindow(CVocaryxApp& app) {
    CLogController log;
    app.Env().host.RunModal(log);
}
