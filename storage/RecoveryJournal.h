// The recovery record of a running recording. The work file's own files
// ("~VXm<n>.tmp", the main file, and "~VXi<n>.tmp", the intermediate file)
// stay on disk when the program is killed, and hold every block's sound as
// it arrived: a block in the recording's format straight in the main file, any
// other in the intermediate file, which keeps every record while a record is
// followed (CIntermReusFile::SetKeepAll). Beside them, "~VXj<pid>-<n>.jnl"
// lists the events (docs/journal.md) with, for OFFSET, where the work file
// stored the event's sound: a main-file position, or kIntermBase plus the
// position in the intermediate file. Its first line names the two files.
// Nothing is written twice: the record adds about 100 bytes per block.
//
// The journal and both work files are opened without sharing, so the owner
// holds a lock on them that the kernel drops when it dies. Every
// kFlushBytes of sound and at every finish the intermediate file's records
// and then the journal's lines are written out, so that a killed program's
// recording can be rebuilt up to its last write-out. A recording that ends
// normally removes the journal; the work files remove themselves.
//
// At start-up RecoverDeadRecordings finds the journals whose owner is dead
// (by the lock, never by age), rebuilds each recording in a fresh work file
// from the dead work files, saves it as a WAVE file under a free automatic
// name and removes the dead files. A file whose owner lives is never
// touched. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "contract/CBH.h"
#include "platform/base/WinTypes.h"
#include "platform/files/File.h"
#include "storage/WorkJournal.h"

class CFile64;
class CSetTickSource;
class WrkFile;

class CRecoveryJournal {
public:
    static constexpr std::size_t kFlushBytes = 200000;
    // Addresses at and above this lie in the intermediate file.
    static constexpr ULONGLONG kIntermBase = 1ULL << 48;
    // The address of sound the work file did not store.
    static constexpr ULONGLONG kNotStored = ~0ULL;
    static ULONGLONG IntermAddress(DWORD dwBlock, DWORD dwOffset);

    CRecoveryJournal() = default;
    ~CRecoveryJournal() { Close(); }
    CRecoveryJournal(const CRecoveryJournal&) = delete;
    CRecoveryJournal& operator=(const CRecoveryJournal&) = delete;

    // Creates the journal in folder for the work file's two files; false
    // (nothing reported: recording works without it) when it cannot.
    bool Open(const std::string& folder, const std::string& mainPath, const std::string& intermPath);
    bool IsOpen() const { return m_hJournal != HFILE_INVALID; }
    // An event the work file took, its sound stored at ullAt (kNotStored:
    // nowhere). True when the sound since the last write-out reaches
    // kFlushBytes: the caller makes its files hold it, then calls WriteOut.
    bool Event(const CBH* pCbh, ULONGLONG ullAt);
    // The work file finished the recording at dwTick; the caller writes out.
    void Finish(DWORD dwTick);
    // Writes the lines kept so far: all the sound they name is in the files.
    void WriteOut();
    // The sound stopped reaching the files: the record is given up.
    void GiveUp() { m_bFailed = true; }
    // A fresh recording: the journal starts empty.
    void Reset();
    // Removes the journal.
    void Close();

    const std::string& JournalPath() const { return m_journalPath; }

private:
    HFILE m_hJournal = HFILE_INVALID;
    std::string m_journalPath;
    std::string m_header;      // the line naming the work files
    std::string m_lines;       // journal lines not yet written
    std::size_t m_nPendingSound = 0;
    bool m_bFailed = false;    // a write failed: the record is given up
};

// Reads an event's DL sound bytes at its OFFSET into pDst; false with
// *pError when they are not all there.
using JournalSoundReader = std::function<bool(const JournalEntry& entry, BYTE* pDst, std::string* pError)>;

// Feeds journal entries into wf (whose time is clock), the sound through
// readSound, or, for an event for which bInMain says so, from wf's own
// adopted main file (WrkFile::WriteEventStoredAt); finishes the recording at the last time when the journal does
// not end with a finish. False with *pError when an event's sound cannot be
// read or the work file refused an event; what came before is still finished.
bool ReplayJournal(const std::vector<JournalEntry>& entries, const JournalSoundReader& readSound,
                   const std::function<bool(const JournalEntry&)>& bInMain, WrkFile& wf, CSetTickSource& clock,
                   std::string* pError);
// The same with the sound in one data file.
bool ReplayJournal(const std::vector<JournalEntry>& entries, CFile64& data, const std::string& dataName, WrkFile& wf,
                   CSetTickSource& clock, std::string* pError);

struct RecoveredRecording {
    std::string path;     // the WAVE file written
    double dSeconds = 0;  // its length
};

// The recordings of dead owners in folder, saved under free automatic names
// "VXyyyymmdd_hhmmss_recovered.WAV" in outFolder; the dead files are removed.
// A recording that cannot be rebuilt or saved is reported through the
// reporter and its files are kept.
std::vector<RecoveredRecording> RecoverDeadRecordings(const std::string& folder, const std::string& outFolder);

// The records of earlier builds ("~VXr*.jnl" and "~VXr*.dat") in folder whose
// owner is dead (the same lock, never their age) are removed, which one log
// entry says; RecoverDeadRecordings ends with this.
void RemoveOldRecords(const std::string& folder);
