// Saving: writes the current sound, or a part of it, as a PCM WAVE file
// with the 44-byte header, in the format the source's reads hand out
// (SetDstFormat and SetConvert choose it) and normalized when the source's
// normalization is on. The file is written beside the target under a
// temporary name and replaces the target only when it is complete and on
// the disk, so a failed save leaves the old file as it was. Main thread.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"
#include "storage/CFileWave.h"

class CException;

// m_llSelLength of the whole sound.
inline constexpr LONGLONG kWholeSound = 0x7FFFFFFFFFFFFFFFLL;

// What a save tells and asks of the program around it.
class ISaveHost {
public:
    virtual ~ISaveHost() = default;
    virtual void ReportText(const std::string& text) = 0;
    virtual void ReportFailure(const CException& e) = 0;
    // "Unexpected error" of a failed system call.
    virtual void ReportSystemError(DWORD dwCode, const std::string& function) = 0;
    // The question before a file above 2 GB; true to write it.
    virtual bool ConfirmLargeFile(const std::string& text) = 0;
    // The bytes still to write; 0 when the save ends.
    virtual void SetSavingProgress(ULONGLONG /*nRest*/) {}
};

// Through the reporter: messages by the box-or-log rule, the 2 GB question
// as a Yes/No box of the message-box host.
class CReporterSaveHost : public ISaveHost {
public:
    void ReportText(const std::string& text) override;
    void ReportFailure(const CException& e) override;
    void ReportSystemError(DWORD dwCode, const std::string& function) override;
    bool ConfirmLargeFile(const std::string& text) override;
};

// One thread per core, within reason.
int DefaultSaveWorkers();

struct SaveRequest {
    std::string path;
    // The source is the opened file (the work file holds no data): an
    // unchanged whole file is copied byte for byte, extra chunks included.
    BOOL bOpenedFile = FALSE;
    // The part to write, in bytes of the source's own format.
    LONGLONG llSelStart = 0;
    LONGLONG llSelLength = kWholeSound;
    // A command-line job: the 2 GB question is reported and answered yes.
    BOOL bJob = FALSE;
    // A job's save keeps what it wrote when it fails, as a valid WAVE file
    // whose header gives the bytes that are there.
    BOOL bKeepPartial = FALSE;
    // Threads that read, convert and write a plain WAVE source.
    int nWorkers = DefaultSaveWorkers();
};

enum class SaveSize {
    Fits,
    Large,     // above 2 GB: the question first
    TooLarge,  // above 4 GB: not in WAVE format
};
// What a file of nBytes sound bytes (a plain copy: file bytes) asks for.
SaveSize CheckSaveSize(ULONGLONG nBytes, BOOL bPlainCopy);

// Writes the file; true when req.path now holds the sound asked for. A
// refusal (too large, the question declined, no temporary name) writes
// nothing; a failure while writing reports it and leaves req.path as it
// was, except with bKeepPartial. Leaves the source data-relative.
BOOL SaveWaveFile(CFileWave& source, const SaveRequest& req, ISaveHost& host);
