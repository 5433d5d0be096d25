// "Schedu&le..." and "View &Log...": the schedule and log windows, shown
// through the host (a headless host answers as cancelled). After the
// schedule's OK wrote the store the driver and the launcher hear of it.
// Playing and recording go on while either window is open. Main thread only.
#pragma once

class CVocaryxApp;

void ShowScheduleWindow(CVocaryxApp& app);
void ShowLogWindow(CVocaryxApp& app);
