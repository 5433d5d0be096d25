// The recovery record of a running recording. While the program records,
// what the work file takes is also written beside its files in the folder
// for temporary files: "~VXr<pid>-<n>.jnl", a journal of the events
// (docs/journal.md), and "~VXr<pid>-<n>.dat", their sound. Both are opened
// without sharing, so the owner holds a lock on them that the kernel drops
// when it dies; they are written out every kFlushBytes of sound and at every
// finish, so that a killed program's recording can be rebuilt up to its last
// flush. A recording that ends normally removes them.
//
// At start-up RecoverDeadRecordings finds the journals whose owner is dead
// (by the lock, never by age), rebuilds each recording in a fresh work file,
// saves it as a WAVE file under a free automatic name and removes the dead
// files, the dead work files among them. A file whose owner lives is never
// touched. Main thread.
#pragma once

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

    CRecoveryJournal() = default;
    ~CRecoveryJournal() { Close(); }
    CRecoveryJournal(const CRecoveryJournal&) = delete;
    CRecoveryJournal& operator=(const CRecoveryJournal&) = delete;

    // Creates the two files in folder; false (nothing reported: recording
    // works without them) when they cannot be made.
    bool Open(const std::string& folder);
    bool IsOpen() const { return m_hJournal != HFILE_INVALID; }
    // An event the work file took: the record followed by its DL bytes.
    void Event(const CBH* pCbh);
    // The work file finished the recording at dwTick; written out at once.
    void Finish(DWORD dwTick);
    // A fresh recording: both files start empty.
    void Reset();
    // Removes both files.
    void Close();

    const std::string& JournalPath() const { return m_journalPath; }

private:
    void Flush();

    HFILE m_hJournal = HFILE_INVALID;
    HFILE m_hData = HFILE_INVALID;
    std::string m_journalPath;
    std::string m_dataPath;
    std::string m_lines;       // journal lines not yet written
    std::vector<BYTE> m_sound; // sound bytes not yet written
    ULONGLONG m_ullDataPos = 0;
    bool m_bFailed = false;    // a write failed: the record is given up
};

// Feeds journal entries into wf (whose time is clock), the sound from data;
// finishes the recording at the last time when the journal does not end with
// a finish. False with *pError when an event's sound lies beyond the data
// or the work file refused an event; what came before is still finished.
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
