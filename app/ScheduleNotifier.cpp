#include "app/ScheduleNotifier.h"

#include "app/DriverCheck.h"
#include "app/VocaryxApp.h"
#include "contract/DriverMessages.h"

void CScheduleNotifier::OnScheduleWritten() {
    m_app.NotifyDriver();
    // A driver told through its window leaves the launcher uninformed.
    if (m_app.Driver().dwDriverReply == kDriverIdFirst) BroadcastSettingsChanged(m_app.System(), m_app.RegisteredMessage());
}
