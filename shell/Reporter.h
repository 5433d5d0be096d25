// Every message to the user passes through ReportError: a message box when
// the program runs interactively, a log entry while an unattended job runs,
// so that no dialog ever blocks a job. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

class CException;
struct JobContext;

// The log's side of the reporter; the log installs its implementation.
class ILogWriter {
public:
    virtual ~ILogWriter() = default;
    // Appends one entry; false when it could not be written.
    virtual bool AppendLogEntry(const std::string& text, char chKind, DWORD nJob) = 0;
};

// Installs the log; null means there is none, and every entry fails (so
// messages fall back to boxes). Returns the log installed before.
ILogWriter* InstallLogWriter(ILogWriter* pLog);

// Holds the log entries reported while it lives instead of writing them,
// so that a caller can merge what two attempts at one thing report; Put
// writes entries to the log installed before, and what is still held when
// it ends is written then. Main thread only.
class CReportHold final : public ILogWriter {
public:
    struct Entry {
        std::string text;
        char chKind = 'E';
        DWORD nJob = 0;
        bool operator==(const Entry&) const = default;
    };

    CReportHold();
    ~CReportHold() override;
    CReportHold(const CReportHold&) = delete;
    CReportHold& operator=(const CReportHold&) = delete;

    // What was reported since the last Take.
    std::vector<Entry> Take();
    // Writes the entries to the log installed before (a box where it fails).
    void Put(const std::vector<Entry>& entries);
    bool AppendLogEntry(const std::string& text, char chKind, DWORD nJob) override;

private:
    ILogWriter* m_pPrevious;
    std::vector<Entry> m_entries;
};

// The box-or-log rule. A null job means the installed job context
// (shell/JobContext.h). Returns the box's result, or 1 after a log entry.
int ReportError(const std::string& text, BOOL bForceBox, char chKind = 'E', const JobContext* pJob = nullptr);
int ReportStringId(UINT nId, BOOL bForceBox, char chKind = 'E', const JobContext* pJob = nullptr);
// "Unexpected error %i in the "%s" function (%s)".
int ReportSystemError(DWORD dwCode, const std::string& function, BOOL bForceBox = FALSE);
// Nothing for code 0; otherwise "Unexpected multimedia error ...".
int ReportMultimediaError(MMRESULT nCode, const std::string& function, BOOL bForceBox = FALSE);
int ReportException(const CException& e, BOOL bForceBox = FALSE);

// A notice for the log only (job number 0), never a box: housekeeping that
// nobody need answer. False when there is no log or it could not be written.
bool LogOnly(const std::string& text, char chKind);

// The hook for every plain message box: a box that must show (top bit) or
// asks for more than OK is shown; a plain OK box goes to ReportError.
int DoMessageBox(const std::string& text, UINT nType, UINT nHelpId = 0);
