// What the settings sheet's controller needs of the application and the
// system: the sound devices, the work files, the current directory, the
// trace file check and the changes that take effect at once. The
// application implements it; tests give a fake. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

class CSettings;

// What the apply step asks the application to do after the settings were
// saved.
struct ConfigEffects {
    BOOL bSetPriority = 0;         // HighPriority changed
    BOOL bSystemSoundsOff = 0;     // switch the event sounds off (else on)
    BOOL bTellStereo = 0;          // MakeStereo changed: tell the work file
    BOOL bRestartTrace = 0;        // a new trace file is in force
    BOOL bNotifyDriver = 0;        // devices or trace file changed (code 2)
    BOOL bTakeOverWorkFile = 0;    // the work file takes over the test work file
};

class IConfigHost {
public:
    virtual ~IConfigHost() = default;
    // The names of the recording and playback devices in platform order;
    // false after a reported failure, which closes the sheet as cancelled.
    virtual bool ListDevices(std::vector<std::string>* pRecording, std::vector<std::string>* pPlayback) = 0;
    // The application's work file can record.
    virtual bool IsWorkFileUsable() = 0;
    // Creates the test work file in the folder (dropping an earlier one);
    // reports its own failure.
    virtual bool CreateTestWorkFile(const std::string& folder) = 0;
    // The full path of a folder or file; the text itself when that fails.
    virtual std::string FullPath(const std::string& path) = 0;
    virtual std::string CurrentDirectory() = 0;
    // 0, or the system error code of the failure.
    virtual DWORD SetCurrentDirectory(const std::string& folder) = 0;
    // The trace file check on the settings: may rewrite the trace names,
    // reports its own messages.
    virtual bool CheckTraceFile(CSettings& settings) = 0;
    // The sheet closes: an empty trace test file goes.
    virtual void RemoveEmptyTraceTestFile() = 0;
    // After the settings were saved: the changes that act at once.
    virtual void Apply(const ConfigEffects& effects) = 0;
};
