// The desktop notification when an unattended job ends, fails or is
// interrupted: the runner calls NotifyJobEnded as the job finishes; what it
// says and whether it is sent is MakeJobNotice's rule (the "NotifyOff"
// setting, a session bus). Main thread only.
#pragma once

#include <functional>

#include "schedule/JobNotice.h"

class IJobHost;
class CVocaryxDoc;
class CVocaryxView;

// Shows a notice; false when it could not be shown. Tests install their
// own; an empty one restores the desktop's.
using JobNoticeSender = std::function<bool(const JobNotice&)>;
void InstallJobNoticeSender(JobNoticeSender sender);

// While the job's command line is still in force (before it is cleared).
void NotifyJobEnded(IJobHost& app, const CVocaryxView& view, const CVocaryxDoc& doc, bool bFailed, bool bInterrupted);
