/*
 * Keeps a text journal of a recording beside its two work files and rebuilds recordings whose
 * programs ended without closing theirs. The journal is held open without sharing, so an exclusive
 * open by anyone else succeeds only once its owner is gone, and a normal Close deletes it. Its
 * first line names the main and intermediate work files; later lines record events with the
 * address of their sound and finish marks, buffered until WriteOut. At start-up
 * RecoverDeadRecordings replays each dead journal into a fresh work file that adopts the dead main
 * file, saves the result as a new WAVE file, and removes the journal and work files.
 */
#include "storage/RecoveryJournal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/base/ErrorCodes.h"
#include "platform/files/FileException.h"
#include "platform/files/Path.h"
#include "shell/MyException.h"
#include "shell/Reporter.h"
#include "shell/TextFormat.h"
#include "storage/CFile64.h"
#include "storage/CIntermReusFile.h"
#include "storage/WaveSaver.h"
#include "storage/WrkFile.h"

namespace {

constexpr const char* kJournalPrefix = "~VXj";
constexpr const char* kJournalSuffix = ".jnl";
constexpr const char* kHeader = "# work files ";
constexpr const char* kRecovered = "A recording that ended with its program was recovered as %s (%s s)";
constexpr const char* kNotRecovered = "A recording that ended with its program could not be recovered from %s: %s";
// Earlier builds kept their own record and a copy of the sound beside the
// work files; nothing reads them any more.
constexpr const char* kOldRecordPrefix = "~VXr";
constexpr const char* kOldRecordsRemoved =
    "Removed %i crash-recovery file(s) of an earlier version from %s (their programs had ended)";

// The size check comes first, so compare is never given a position before the start of text.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// rfind from position 0 can only match at index 0, so this tests the prefix without searching the
// rest of text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A slash is added only between a non-empty folder and the name, and only when the folder lacks
// one; an empty folder gives the name alone.
std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

std::string BaseName(const std::string& path) {
    const std::size_t n = path.rfind('/');
    return n == std::string::npos ? path : path.substr(n + 1);
}

// Opens path without sharing when nobody holds it: the owner is dead. False
// when the owner lives or the file cannot be opened.
bool OpenIfOwnerDead(const std::string& path, HFILE* phFile) {
    *phFile = CreateFile(path, GENERIC_READ, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    // On success the handle stays open in *phFile and the caller must close it.
    return *phFile != HFILE_INVALID;
}

// Removes path when its owner is dead; a file in use is left alone. True
// when it was removed.
bool RemoveIfOwnerDead(const std::string& path) {
    HFILE hFile = HFILE_INVALID;
    if (!OpenIfOwnerDead(path, &hFile)) return false;
    // Deleted while the exclusive handle is still held, so nobody can open the file between the
    // check and the deletion.
    const BOOL bRemoved = DeleteFile(path);
    CloseFile(hFile);
    return bRemoved != FALSE;
}

bool Exists(const std::string& path) {
    const HFILE hFile = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    // Any failure other than a missing file, such as another process holding it without sharing,
    // still counts as existing.
    if (hFile == HFILE_INVALID) return GetLastError() != ERROR_FILE_NOT_FOUND;
    CloseFile(hFile);
    return true;
}

// A free automatic name in folder, reserved by creating it.
std::string ReserveRecoveredName(const std::string& folder) {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    const std::string base = InFolder(folder, StrPrintf("VX%04i%02i%02i_%02i%02i%02i_recovered", st.wYear, st.wMonth,
                                                        st.wDay, st.wHour, st.wMinute, st.wSecond));
    // CREATE_NEW fails on an existing name, so creating the file both tests and reserves it: a
    // second recovery in the same second gets "_2.WAV", and so on up to 999; any other error gives
    // up with an empty name.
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

// The two work-file names of a journal's first line. Only plain names of
// work files are taken: a journal never points outside its folder.
bool ReadWorkFileNames(const std::string& journalPath, std::string* pMain, std::string* pInterm) {
    const HFILE hFile = CreateFile(journalPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (hFile == HFILE_INVALID) return false;
    char text[512] = {};
    DWORD nRead = 0;
    // At most 511 bytes are read, leaving the last zero of text as a terminator.
    const BOOL bRead = ReadFileAt(hFile, text, sizeof(text) - 1, 0, &nRead);
    CloseFile(hFile);
    if (!bRead) return false;
    // strnlen stops at an embedded zero, so the line never takes bytes past one.
    const std::string line(text, strnlen(text, nRead));
    const std::size_t nEnd = line.find('\n');
    // The first line must end within the bytes read, else the journal is refused.
    if (nEnd == std::string::npos || !StartsWith(line, kHeader)) return false;
    const std::string names = line.substr(std::strlen(kHeader), nEnd - std::strlen(kHeader));
    // Everything after the first blank becomes the intermediate name, so a third name leaves a
    // blank in it and plain rejects it.
    const std::size_t nBlank = names.find(' ');
    if (nBlank == std::string::npos) return false;
    *pMain = names.substr(0, nBlank);
    *pInterm = names.substr(nBlank + 1);
    // The prefix, the .tmp ending and the absence of slashes and blanks keep each name a plain
    // file in the journal's folder.
    const auto plain = [](const std::string& name, const char* pszPrefix) {
        return StartsWith(name, pszPrefix) && EndsWith(name, ".tmp") &&
               name.find_first_of("/ ") == std::string::npos;
    };
    return plain(*pMain, "~VXm") && plain(*pInterm, "~VXi");
}

// A dead owner's work file, held without sharing while it is read.
class CDeadFile {
public:
    // Stays closed while the owner still holds the file; IsOpen tells the caller.
    explicit CDeadFile(const std::string& path) : m_path(path) { OpenIfOwnerDead(path, &m_hFile); }
    ~CDeadFile() {
        if (m_hFile != HFILE_INVALID) CloseFile(m_hFile);
    }
    CDeadFile(const CDeadFile&) = delete;
    CDeadFile& operator=(const CDeadFile&) = delete;

    bool IsOpen() const { return m_hFile != HFILE_INVALID; }
    bool Read(ULONGLONG ullPos, BYTE* pDst, DWORD dwCount, std::string* pError) const {
        DWORD nRead = 0;
        // A short read fails like a failed one, with the same message.
        if (!ReadFileAt(m_hFile, pDst, dwCount, ullPos, &nRead) || nRead != dwCount) {
            *pError = StrPrintf("%u bytes at %llu lie beyond the end of \"%s\"", dwCount,
                                static_cast<unsigned long long>(ullPos), m_path.c_str());
            return false;
        }
        return true;
    }
    // Removed while still held, so that nobody takes it in between.
    void Remove() {
        if (m_hFile == HFILE_INVALID) return;
        // Deleted before the handle is closed, for the same reason as in RemoveIfOwnerDead.
        DeleteFile(m_path);
        CloseFile(m_hFile);
        m_hFile = HFILE_INVALID;
    }

private:
    std::string m_path;
    HFILE m_hFile = HFILE_INVALID;
};

// Rebuilds and saves one dead recording. An empty error and path: nothing
// had been recorded. The sound stored in the main file stays where it is: the fresh work file
// takes the dead main file over (wf, made usable by the caller), and only
// what lay in the intermediate file is stored again.
RecoveredRecording RecoverOne(WrkFile& wf, const std::string& outFolder, const std::vector<JournalEntry>& entries,
                              const CDeadFile& interm, std::string* pError) {
    RecoveredRecording result;
    // Sound below kIntermBase lies in the main file and is not read here; every other address is
    // turned back into an offset in the intermediate file.
    const JournalSoundReader readSound = [&](const JournalEntry& entry, BYTE* pDst, std::string* pReadError) {
        if (entry.ullOffset < CRecoveryJournal::kIntermBase) {
            *pReadError = "an event's sound is outside the intermediate file";
            return false;
        }
        return interm.Read(entry.ullOffset - CRecoveryJournal::kIntermBase, pDst, entry.cbh.DL, pReadError);
    };
    const auto inMain = [](const JournalEntry& entry) { return entry.ullOffset < CRecoveryJournal::kIntermBase; };
    // The work file takes its times from clock during the replay, so the rebuilt events keep their
    // recorded ticks; it is detached right afterwards.
    CSetTickSource clock;
    wf.SetTickSource(&clock);
    ReplayJournal(entries, readSound, inMain, wf, clock, pError);
    wf.SetTickSource(nullptr);
    WAVEFORMATEX format{};
    wf.GetSrcFormat(&format);
    // No format or no stored sound: nothing was recorded, and the result stays empty with any
    // replay error kept.
    if (format.wFormatTag == 0 || wf.GetDataLength() == 0) return result;
    // A replay that broke off still saves everything before the failing event, so its error no
    // longer blocks the save.
    pError->clear();  // what could be rebuilt is saved
    // The destination format is set to the source format.
    wf.SetDstFormat(format);
    wf.SetConvert(TRUE);
    result.path = ReserveRecoveredName(outFolder);
    SaveRequest req;
    req.path = result.path;
    req.bJob = TRUE;
    CReporterSaveHost host;
    if (result.path.empty() || !SaveWaveFile(wf, req, host)) {
        // The file made empty by ReserveRecoveredName is deleted again, so a failed save leaves no
        // empty WAVE file behind.
        if (!result.path.empty()) DeleteFile(result.path);
        result.path.clear();
        *pError = "it could not be saved";
        return result;
    }
    // Length over byte rate: 1,764,000 bytes at 176,400 bytes per second gives 10 s.
    result.dSeconds = static_cast<double>(wf.GetDataLength()) / format.nAvgBytesPerSec;
    return result;
}

}  // namespace

ULONGLONG CRecoveryJournal::IntermAddress(DWORD dwBlock, DWORD dwOffset) {
    // Intermediate addresses are shifted by kIntermBase so that one number tells both files apart;
    // block 2, offset 100 becomes kIntermBase + 2 * kBlockSize + 100.
    return kIntermBase + static_cast<ULONGLONG>(dwBlock) * CIntermReusFile::kBlockSize + dwOffset;
}

bool CRecoveryJournal::Open(const std::string& folder, const std::string& mainPath, const std::string& intermPath) {
    // A reopen first deletes the journal this object held.
    Close();
    if (mainPath.empty() || intermPath.empty()) return false;
    // The process id tells processes apart and the counter tells apart the journals of one
    // process.
    static std::atomic<unsigned> s_nNext{0};
    m_journalPath = InFolder(folder, kJournalPrefix + std::to_string(::getpid()) + "-" +
                                         std::to_string(s_nNext++) + kJournalSuffix);
    // Without sharing: the lock that tells a living owner from a dead one.
    m_hJournal = CreateFile(m_journalPath, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (m_hJournal == HFILE_INVALID) return false;
    // Only base names are written, since ReadWorkFileNames accepts nothing else and looks for the
    // files in the journal's folder.
    m_header = kHeader + BaseName(mainPath) + " " + BaseName(intermPath) + "\n";
    // Reset truncates the file and writes the header; a failure there makes Open return false.
    Reset();
    return !m_bFailed;
}

void CRecoveryJournal::Close() {
    if (m_hJournal != HFILE_INVALID) {
        // Deleted while still held, so a journal that was closed normally never looks like a dead
        // owner's.
        DeleteFile(m_journalPath);
        CloseFile(m_hJournal);
    }
    m_hJournal = HFILE_INVALID;
    m_lines.clear();
    m_nPendingSound = 0;
}

bool CRecoveryJournal::Event(const CBH* pCbh, ULONGLONG ullAt) {
    if (!IsOpen() || m_bFailed) return false;
    JournalEntry entry;
    entry.nKind = JournalEntry::Event;
    entry.cbh = *pCbh;
    // If the work file did not store the event, its length is zeroed so that replay reads no sound
    // for it.
    entry.cbh.N = entry.cbh.P = 0;
    if (ullAt == kNotStored) entry.cbh.DL = 0;  // the work file ignored it too
    entry.ullOffset = ullAt;
    m_lines += FormatJournalLine(entry);
    m_lines += '\n';
    m_nPendingSound += entry.cbh.DL;
    // Nothing is written here: true asks the caller to call WriteOut once kFlushBytes of sound are
    // recorded since the last write.
    return m_nPendingSound >= kFlushBytes;
}

void CRecoveryJournal::Finish(DWORD dwTick) {
    if (!IsOpen() || m_bFailed) return;
    JournalEntry entry;
    entry.nKind = JournalEntry::Finish;
    entry.T = dwTick;
    m_lines += FormatJournalLine(entry);
    m_lines += '\n';
}

void CRecoveryJournal::Reset() {
    if (!IsOpen()) return;
    m_lines.clear();
    m_nPendingSound = 0;
    // A journal that failed earlier gets another try; a failed seek or truncation leaves it
    // failed, and WriteOut then writes nothing.
    m_bFailed = false;
    if (!SetFilePointerEx(m_hJournal, 0, nullptr, FILE_BEGIN) || !SetEndOfFile(m_hJournal)) m_bFailed = true;
    m_lines = m_header;
    WriteOut();
}

void CRecoveryJournal::WriteOut() {
    if (!IsOpen() || m_bFailed) return;
    DWORD nWritten = 0;
    // Lines are appended at the current file position; after a short write the journal stays
    // failed until Reset, and the buffered lines are never written.
    if (!m_lines.empty() && (!WriteFile(m_hJournal, m_lines.data(), static_cast<DWORD>(m_lines.size()), &nWritten) ||
                             nWritten != m_lines.size())) {
        m_bFailed = true;
        return;
    }
    m_lines.clear();
    m_nPendingSound = 0;
}

bool ReplayJournal(const std::vector<JournalEntry>& entries, const JournalSoundReader& readSound,
                   const std::function<bool(const JournalEntry&)>& bInMain, WrkFile& wf, CSetTickSource& clock,
                   std::string* pError) {
    bool bOk = true;
    DWORD dwLastT = 0;
    // Starts true so that a journal holding no events never calls FinishRecording.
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
        clock.SetTickCount(cbh.T);
        dwLastT = cbh.T;
        // bInMain may be empty (the overload that reads a data file passes nullptr); every event's
        // sound is then read through readSound.
        if (cbh.DL != 0 && bInMain && bInMain(entry)) {
            bFinishedLast = false;
            // Sound already in the main file is registered at its stored address without being
            // copied again.
            if (!wf.WriteEventStoredAt(&cbh, entry.ullOffset)) {
                *pError = StrPrintf("the event at T %u was refused or its sound lies beyond the main file", cbh.T);
                bOk = false;
                break;
            }
            continue;
        }
        // Rebuilds the event as its header directly followed by DL bytes of sound, the layout
        // WriteEvent is given.
        event.assign(sizeof(CBH) + cbh.DL, 0);
        std::memcpy(event.data(), &cbh, sizeof(CBH));
        if (cbh.DL != 0 && !readSound(entry, event.data() + sizeof(CBH), pError)) {
            bOk = false;
            break;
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
    // A recording without a closing Finish line, also one cut short by a failed event, is finished
    // at the last event's time.
    if (!bFinishedLast) {
        clock.SetTickCount(dwLastT);
        wf.FinishRecording();
    }
    return bOk;
}

bool ReplayJournal(const std::vector<JournalEntry>& entries, CFile64& data, const std::string& dataName, WrkFile& wf,
                   CSetTickSource& clock, std::string* pError) {
    const ULONGLONG ullDataLength = data.GetLength64();
    const JournalSoundReader readSound = [&](const JournalEntry& entry, BYTE* pDst, std::string* pReadError) {
        const DWORD dwLength = entry.cbh.DL;
        // Checked without adding offset and length, so no sum can overflow: length 1000, offset
        // 990 and DL 20 leave 10 < 20 and are refused.
        if (entry.ullOffset > ullDataLength || ullDataLength - entry.ullOffset < dwLength) {
            *pReadError = StrPrintf("the sound of the event at T %u (%u bytes at %llu) lies beyond the end of \"%s\"",
                                    entry.cbh.T, dwLength, static_cast<unsigned long long>(entry.ullOffset),
                                    dataName.c_str());
            return false;
        }
        data.Seek64(static_cast<LONGLONG>(entry.ullOffset), CFile::begin);
        if (data.Read(pDst, dwLength) != dwLength) {
            // Past the check a short read is a file error and raises ERROR_HANDLE_EOF rather than
            // returning a message.
            CFileException::ThrowOsError(static_cast<LONG>(ERROR_HANDLE_EOF), dataName);
        }
        return true;
    };
    return ReplayJournal(entries, readSound, nullptr, wf, clock, pError);
}

std::vector<RecoveredRecording> RecoverDeadRecordings(const std::string& folder, const std::string& outFolder) {
    std::vector<RecoveredRecording> recovered;
    std::vector<std::string> kept;  // work files of records that could not be rebuilt
    for (const std::string& name : ListFiles(folder, kJournalPrefix)) {
        if (!EndsWith(name, kJournalSuffix)) continue;
        const std::string journalPath = InFolder(folder, name);
        HFILE hJournal = HFILE_INVALID;
        // Journals whose owners still live are skipped; the handle is only a test and is closed
        // again at once.
        if (!OpenIfOwnerDead(journalPath, &hJournal)) continue;
        CloseFile(hJournal);
        std::string mainName;
        std::string intermName;
        std::string error;
        RecoveredRecording result;
        if (!ReadWorkFileNames(journalPath, &mainName, &intermName)) {
            error = "its first line does not name its work files";
        } else {
            // The fresh work file takes the main file over without sharing:
            // a second instance starting at the same moment leaves the
            // record to us.
            const std::string mainPath = InFolder(folder, mainName);
            WrkFile wf;
            wf.OpenWorkFiles(folder);
            // Without usable work files the whole pass stops and returns what was recovered so
            // far.
            if (!wf.IsUsable()) return recovered;  // reported; nothing is rebuilt nor removed now
            // A sharing violation means another instance is adopting this main file, so the
            // journal is left to it without a report.
            if (!wf.AdoptMainFile(mainPath) && GetLastError() == ERROR_SHARING_VIOLATION) continue;
            CDeadFile interm(InFolder(folder, intermName));
            std::vector<JournalEntry> entries;
            if (wf.GetFilePath() != mainPath || !interm.IsOpen()) {
                // A journal that is gone was finished by another instance in the meantime.
                if (!Exists(journalPath)) continue;  // recovered by another instance meanwhile
                error = "its work files are missing or in use";
            } else if (ReadJournal(journalPath, &entries, &error)) {
                try {
                    result = RecoverOne(wf, outFolder, entries, interm, &error);
                } catch (const CException& e) {
                    error = ExceptionText(e);
                }
            }
            if (!result.path.empty()) {
                ReportError(StrPrintf(kRecovered, result.path.c_str(), FormatSeconds(result.dSeconds).c_str()), FALSE);
                recovered.push_back(result);
            } else if (!error.empty()) {
                ReportError(StrPrintf(kNotRecovered, journalPath.c_str(), error.c_str()), FALSE);
                // The journal and both work files stay for a later try, and their names are kept
                // so that the sweep below spares them.
                kept.push_back(mainName);
                kept.push_back(intermName);
                continue;
            }
            // The record first: it never names files that are gone.
            DeleteFile(journalPath);
            // The main file is deleted only when wf really adopted it.
            if (wf.GetFilePath() == mainPath) DeleteFile(mainPath);
            interm.Remove();
            continue;
        }
        // Reached only when the first line could not be read; that journal stays where it is.
        ReportError(StrPrintf(kNotRecovered, journalPath.c_str(), error.c_str()), FALSE);
    }
    // Dead work files without a record (an owner killed before it opened
    // one) hold nothing that can be laid out.
    for (const char* pszPrefix : {"~VXm", "~VXi"}) {
        for (const std::string& name : ListFiles(folder, pszPrefix)) {
            // Only files whose owners are dead are removed, so the work files of living programs
            // stay.
            if (!EndsWith(name, ".tmp") || std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
            RemoveIfOwnerDead(InFolder(folder, name));
        }
    }
    RemoveOldRecords(folder);
    return recovered;
}

// Old journals and data files are counted only when they were actually removed; those still held
// are left alone.
void RemoveOldRecords(const std::string& folder) {
    int nRemoved = 0;
    for (const std::string& name : ListFiles(folder, kOldRecordPrefix)) {
        if (!EndsWith(name, kJournalSuffix) && !EndsWith(name, ".dat")) continue;
        if (RemoveIfOwnerDead(InFolder(folder, name))) ++nRemoved;
    }
    // One entry for all of them, in the log only: nobody need answer it.
    if (nRemoved > 0) LogOnly(StrPrintf(kOldRecordsRemoved, nRemoved, folder.c_str()), 'D' /* the log's "Done" */);
}
