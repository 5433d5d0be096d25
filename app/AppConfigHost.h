// The application's side of the settings sheet: the wave devices, the work
// files, the current directory, the trace file check, and the changes that
// act at once after the sheet saved the settings. One object per run of the
// sheet; it owns the test work file until the apply step hands it to the
// application's work file. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/TraceWriter.h"
#include "ui/ConfigHost.h"

class CVocaryxApp;
class WrkFile;

class CAppConfigHost final : public IConfigHost {
public:
    explicit CAppConfigHost(CVocaryxApp& app);
    ~CAppConfigHost() override;
    CAppConfigHost(const CAppConfigHost&) = delete;
    CAppConfigHost& operator=(const CAppConfigHost&) = delete;

    bool ListDevices(std::vector<std::string>* pRecording, std::vector<std::string>* pPlayback) override;
    bool IsWorkFileUsable() override;
    bool CreateTestWorkFile(const std::string& folder) override;
    std::string FullPath(const std::string& path) override;
    std::string CurrentDirectory() override;
    DWORD SetCurrentDirectory(const std::string& folder) override;
    bool CheckTraceFile(CSettings& settings) override;
    void RemoveEmptyTraceTestFile() override;
    void Apply(const ConfigEffects& effects) override;

private:
    CVocaryxApp& m_app;
    std::unique_ptr<WrkFile> m_pTestWorkFile;
    TraceFileCheck m_trace;
};
