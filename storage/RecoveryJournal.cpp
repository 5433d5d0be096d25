#include "storage/RecoveryJournal.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/base/ErrorCodes.h"
#include "platform/files/FileException.h"
#include "platform/files/Path.h"
#include "shell/MyException.h"
#include "shell/Reporter.h"
#include "shell/TextFormat.h"
#include "storage/CFile64.h"
#include "storage/WaveSaver.h"
#include "storage/WrkFile.h"

namespace {

constexpr const char* kRecordPrefix = "~VXr";
constexpr const char* kJournalSuffix = ".jnl";
constexpr const char* kDataSuffix = ".dat";
constexpr const char* kRecovered = "A recording that ended with its program was recovered as %s (%s s)";
constexpr const char* kNotRecovered = "A recording that ended with its program could not be recovered from %s: %s";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Opens path without sharing when nobody holds it: the owner is dead. False
// when the owner lives or the file cannot be opened.
bool OpenIfOwnerDead(const std::string& path, HFILE* phFile) {
    *phFile = CreateFile(path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    return *phFile != HFILE_INVALID;
}

// Removes path when its owner is dead; a file in use is left alone.
void RemoveIfOwnerDead(const std::string& path) {
    HFILE hFile = HFILE_INVALID;
    if (!OpenIfOwnerDead(path, &hFile)) return;
    DeleteFile(path);
    CloseFile(hFile);
}

// A free automatic name in folder, reserved by creating it.
std::string ReserveRecoveredName(const std::string& folder) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const std::string base = folder + (folder.empty() || folder.back() == '/' ? "" : "/") +
                             StrPrintf("VX%04i%02i%02i_%02i%02i%02i_recovered", st.wYear, st.wMonth, st.wDay,
                                       st.wHour, st.wMinute, st.wSecond);
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? base + ".WAV" : StrPrintf("%s_%i.WAV", base.c_str(), n);
        const HFILE hFile = CreateFile(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (hFile != HFILE_INVALID) {
            CloseFile(hFile);
            return name;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return {};
    }
    return {};
}

}  // namespace

bool CRecoveryJournal::Open(const std::string& folder) {
    Close();
    static std::atomic<unsigned> s_nNext{0};
    const std::string base = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + kRecordPrefix +
                             std::to_string(::getpid()) + "-" + std::to_string(s_nNext++);
    m_journalPath = base + kJournalSuffix;
    m_dataPath = base + kDataSuffix;
    // Without sharing: the lock that tells a living owner from a dead one.
    m_hJournal = CreateFile(m_journalPath, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    m_hData = CreateFile(m_dataPath, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (m_hJournal == HFILE_INVALID || m_hData == HFILE_INVALID) {
        Close();
        return false;
    }
    m_bFailed = false;
    return true;
}

void CRecoveryJournal::Close() {
    if (m_hJournal != HFILE_INVALID) {
        DeleteFile(m_journalPath);
        CloseFile(m_hJournal);
    }
    if (m_hData != HFILE_INVALID) {
        DeleteFile(m_dataPath);
        CloseFile(m_hData);
    }
    m_hJournal = m_hData = HFILE_INVALID;
    m_lines.clear();
    m_sound.clear();
    m_ullDataPos = 0;
}

void CRecoveryJournal::Event(const CBH* pCbh) {
    if (!IsOpen() || m_bFailed) return;
    JournalEntry entry;
    entry.nKind = JournalEntry::Event;
    entry.cbh = *pCbh;
    entry.cbh.N = entry.cbh.P = 0;
    entry.ullOffset = m_ullDataPos + m_sound.size();
    m_lines += FormatJournalLine(entry);
    m_lines += '\n';
    if (pCbh->DL != 0) {
        const BYTE* pData = reinterpret_cast<const BYTE*>(pCbh + 1);
        m_sound.insert(m_sound.end(), pData, pData + pCbh->DL);
    }
    if (m_sound.size() >= kFlushBytes) Flush();
}

void CRecoveryJournal::Finish(DWORD dwTick) {
    if (!IsOpen() || m_bFailed) return;
    JournalEntry entry;
    entry.nKind = JournalEntry::Finish;
    entry.T = dwTick;
    m_lines += FormatJournalLine(entry);
    m_lines += '\n';
    Flush();
}

void CRecoveryJournal::Reset() {
    if (!IsOpen()) return;
    m_lines.clear();
    m_sound.clear();
    m_ullDataPos = 0;
    m_bFailed = false;
    for (const HFILE hFile : {m_hJournal, m_hData}) {
        if (!SetFilePointerEx(hFile, 0, nullptr, FILE_BEGIN) || !SetEndOfFile(hFile)) m_bFailed = true;
    }
}

void CRecoveryJournal::Flush() {
    // The sound first: a journal line never points past the data written.
    DWORD nWritten = 0;
    if (!m_sound.empty() && (!WriteFile(m_hData, m_sound.data(), static_cast<DWORD>(m_sound.size()), &nWritten) ||
                             nWritten != m_sound.size())) {
        m_bFailed = true;
        return;
    }
    m_ullDataPos += m_sound.size();
    m_sound.clear();
    if (!m_lines.empty() && (!WriteFile(m_hJournal, m_lines.data(), static_cast<DWORD>(m_lines.size()), &nWritten) ||
                             nWritten != m_lines.size())) {
        m_bFailed = true;
        return;
    }
    m_lines.clear();
}

bool ReplayJournal(const std::vector<JournalEntry>& entries, CFile64& data, const std::string& dataName, WrkFile& wf,
                   CSetTickSource& clock, std::string* pError) {
    const ULONGLONG ullDataLength = data.GetLength64();
    bool bOk = true;
    DWORD dwLastT = 0;
    bool bFinishedLast = true;
    std::vector<BYTE> event;
    for (const JournalEntry& entry : entries) {
        if (entry.nKind == JournalEntry::Finish) {
            clock.SetTickCount(entry.T);
            dwLastT = entry.T;
            wf.FinishRecording();
            bFinishedLast = true;
            continue;
        }
        if (entry.nKind != JournalEntry::Event) continue;
        const CBH& cbh = entry.cbh;
        if (cbh.DL != 0 && (entry.ullOffset > ullDataLength || ullDataLength - entry.ullOffset < cbh.DL)) {
            *pError = StrPrintf("the sound of the event at T %u (%u bytes at %llu) lies beyond the end of \"%s\"",
                                cbh.T, cbh.DL, static_cast<unsigned long long>(entry.ullOffset), dataName.c_str());
            bOk = false;
            break;
        }
        event.assign(sizeof(CBH) + cbh.DL, 0);
        std::memcpy(event.data(), &cbh, sizeof(CBH));
        if (cbh.DL != 0) {
            data.Seek64(static_cast<LONGLONG>(entry.ullOffset), CFile::begin);
            if (data.Read(event.data() + sizeof(CBH), cbh.DL) != cbh.DL) {
                CFileException::ThrowOsError(static_cast<LONG>(ERROR_HANDLE_EOF), dataName);
            }
        }
        clock.SetTickCount(cbh.T);
        dwLastT = cbh.T;
        bFinishedLast = false;
        if (!wf.WriteEvent(reinterpret_cast<const CBH*>(event.data()))) {
            *pError = "the work file refused an event";
            bOk = false;
            break;
        }
    }
    if (!bFinishedLast) {
        clock.SetTickCount(dwLastT);
        wf.FinishRecording();
    }
    return bOk;
}

std::vector<RecoveredRecording> RecoverDeadRecordings(const std::string& folder, const std::string& outFolder) {
    std::vector<RecoveredRecording> recovered;
    const std::string prefix = folder + (folder.empty() || folder.back() == '/' ? "" : "/");
    for (const std::string& name : ListFiles(folder, kRecordPrefix)) {
        if (!EndsWith(name, kJournalSuffix)) continue;
        const std::string journalPath = prefix + name;
        const std::string dataPath = journalPath.substr(0, journalPath.size() - 4) + kDataSuffix;
        HFILE hJournal = HFILE_INVALID;
        if (!OpenIfOwnerDead(journalPath, &hJournal)) continue;
        CloseFile(hJournal);
        std::string error;
        std::vector<JournalEntry> entries;
        RecoveredRecording result;
        try {
            // The sound is held without sharing while we work: a second
            // instance starting at the same moment leaves it to us.
            CFile64 data;
            if (!data.Open(dataPath, CFile::modeRead | CFile::shareExclusive)) continue;
            if (ReadJournal(journalPath, &entries, &error)) {
                CSetTickSource clock;
                WrkFile wf;
                wf.SetTickSource(&clock);
                wf.OpenWorkFiles(folder);
                if (!wf.IsUsable()) {
                    error = "no work file";
                } else {
                    ReplayJournal(entries, data, dataPath, wf, clock, &error);
                    WAVEFORMATEX format{};
                    wf.GetSrcFormat(&format);
                    if (format.wFormatTag != 0 && wf.GetDataLength() > 0) {
                        wf.SetDstFormat(format);
                        wf.SetConvert(TRUE);
                        result.path = ReserveRecoveredName(outFolder);
                        SaveRequest req;
                        req.path = result.path;
                        req.bJob = TRUE;
                        CReporterSaveHost host;
                        if (result.path.empty() || !SaveWaveFile(wf, req, host)) {
                            if (!result.path.empty()) DeleteFile(result.path);
                            result.path.clear();
                            error = "it could not be saved";
                        } else {
                            error.clear();
                            result.dSeconds = static_cast<double>(wf.GetDataLength()) / format.nAvgBytesPerSec;
                        }
                    } else {
                        error.clear();  // nothing had been recorded yet
                    }
                }
            }
        } catch (const CException& e) {
            error = ExceptionText(e);
        }
        if (!result.path.empty()) {
            ReportError(StrPrintf(kRecovered, result.path.c_str(), FormatSeconds(result.dSeconds).c_str()), FALSE);
            recovered.push_back(result);
        } else if (!error.empty()) {
            ReportError(StrPrintf(kNotRecovered, journalPath.c_str(), error.c_str()), FALSE);
            continue;
        }
        DeleteFile(dataPath);
        DeleteFile(journalPath);
    }
    // The work files of dead owners hold nothing the journals did not.
    for (const char* pszPrefix : {"~VXm", "~VXi"}) {
        for (const std::string& name : ListFiles(folder, pszPrefix)) {
            if (EndsWith(name, ".tmp")) RemoveIfOwnerDead(prefix + name);
        }
    }
    return recovered;
}
