#include "app/AppConfigHost.h"

#include "app/SystemReport.h"
#include "app/VocaryxApp.h"
#include "app/VocaryxView.h"
#include "platform/audio/WaveAudio.h"
#include "platform/base/ErrorCodes.h"
#include "platform/files/Path.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "storage/WrkFile.h"

#include <strings.h>

namespace {

constexpr std::size_t kMaxShortTraceName = 64;

}  // namespace

CAppConfigHost::CAppConfigHost(CVocaryxApp& app) : m_app(app) {}

// A test work file that was not handed over goes with the sheet.
CAppConfigHost::~CAppConfigHost() = default;

// One listing per direction: asking for each device's caps in turn would
// ask the sound server once per device, every time the sheet opens.
bool CAppConfigHost::ListDevices(std::vector<std::string>* pRecording, std::vector<std::string>* pPlayback) {
    if (const MMRESULT nResult = waveInGetDevNames(pRecording)) {
        ReportMultimediaError(nResult, "waveInGetDevCaps", TRUE);
        return false;
    }
    if (const MMRESULT nResult = waveOutGetDevNames(pPlayback)) {
        ReportMultimediaError(nResult, "waveOutGetDevCaps", TRUE);
        return false;
    }
    return true;
}

bool CAppConfigHost::IsWorkFileUsable() { return m_app.WorkFile().IsUsable(); }

bool CAppConfigHost::CreateTestWorkFile(const std::string& folder) {
    // The earlier test file goes before the new one is made.
    m_pTestWorkFile.reset();
    m_pTestWorkFile = std::make_unique<WrkFile>();
    m_pTestWorkFile->OpenWorkFiles(folder);
    if (m_pTestWorkFile->IsUsable()) return true;
    m_pTestWorkFile.reset();
    return false;
}

std::string CAppConfigHost::FullPath(const std::string& path) {
    const std::string full = GetFullPathName(path);
    return full.empty() ? path : full;
}

std::string CAppConfigHost::CurrentDirectory() { return m_app.Env().system.GetCurrentDirectory(); }

DWORD CAppConfigHost::SetCurrentDirectory(const std::string& folder) {
    if (m_app.Env().system.SetCurrentDirectory(folder)) return 0;
    const DWORD dwError = GetLastError();
    return dwError != 0 ? dwError : ERROR_PATH_NOT_FOUND;
}

bool CAppConfigHost::CheckTraceFile(CSettings& settings) {
    if (settings.strRMPIsOn != "1") return true;
    const std::string name = settings.strRMPFileName;
    std::string errorText;
    if (!::CheckTraceFile(name, m_trace, errorText)) {
        ReportError(errorText, TRUE);
        return false;
    }
    const auto dropTestFile = [this] {
        DeleteIfEmpty(m_trace.testFile, m_trace.bCreated);
        m_trace = TraceFileCheck{};
    };
    const std::string shortName = GetShortPathName(name);
    if (shortName.empty()) {
        const DWORD dwError = GetLastError();
        dropTestFile();
        ReportSystemError(dwError, "GetShortPathName(" + name + ")", TRUE);
        return false;
    }
    if (::strcasecmp(shortName.c_str(), name.c_str()) == 0) return true;
    dropTestFile();
    if (shortName.size() <= kMaxShortTraceName) {
        settings.strRMPNameSave = shortName;
        settings.strRMPFileName = shortName;
        ReportStringId(IDS_TRACE_SHORT_NAME, TRUE);
    } else {
        ReportError(StrPrintf(LoadString(IDS_TRACE_NAME_TOO_LONG).c_str(), name.c_str()), TRUE);
    }
    return false;
}

void CAppConfigHost::RemoveEmptyTraceTestFile() {
    DeleteIfEmpty(m_trace.testFile, m_trace.bCreated);
    m_trace = TraceFileCheck{};
}

void CAppConfigHost::Apply(const ConfigEffects& effects) {
    const CSettings& settings = m_app.Settings();
    if (effects.bSetPriority) m_app.ApplyThreadPriority();
    if (effects.bTakeOverWorkFile && m_pTestWorkFile && m_app.WorkFile().AdoptFiles(*m_pTestWorkFile)) {
        m_pTestWorkFile.reset();
        // From now on this run's recordings are followed for recovery, as
        // when the work file was made at start-up.
        m_app.FollowRecordingsForRecovery();
    }
    m_app.SwitchSystemSounds(effects.bSystemSoundsOff);
    if (effects.bTellStereo) m_app.WorkFile().SetMakeStereo(settings.strMakeStereo == "0");
    if (effects.bRestartTrace) {
        WriteSystemReport(m_app);
        // The file is the one in force now: it stays, empty or not.
        m_trace = TraceFileCheck{};
    }
    if (effects.bNotifyDriver) m_app.NotifyDriver();
    if (m_app.View()) m_app.View()->RefreshView();
}
