#include "app/ScheduleNotifier.h"

#include "app/DriverCheck.h"
#include "app/VocaryxApp.h"
#include "contract/DriverMessages.h"

void CScheduleNotifier::OnScheduleWritten() {
    m_app.NotifyDriver();
    // A driver told through its window leaves the launcher uninformed.
    if (m_app.m_driver.dwDriverReply == kDriverIdFirst) BroadcastSettingsChanged(m_app.Env().system, m_app.m_uMsg);
}
