// Tells the others that the schedule was written (code 2 of the registered
// message): the driver as after a settings change, and the launcher, which
// hears only broadcasts, so that it re-reads the schedule. The schedule
// window's controller calls it after OK. Main thread only.
#pragma once

#include "ui/ScheduleDlg.h"

class CVocaryxApp;

class CScheduleNotifier final : public IScheduleObserver {
public:
    explicit CScheduleNotifier(CVocaryxApp& app) : m_app(app) {}
    void OnScheduleWritten() override;

private:
    CVocaryxApp& m_app;
};
