// The work file: the current recording. The audio engine feeds it events
// (CBH records, each optionally followed by sound); it stores every block at
// once, straight into its main temporary file when the block is already in
// the recording's format, else into the intermediate file from which its
// conversion worker (WrkConvWorker.h) converts and appends it. Its
// bookkeeping says which stored bytes were heard and when; FinishRecording
// lays the heard fragments out on one time line, after which the recording
// reads as one PCM sound.
//
// Owned by the application. All public operations are main thread only,
// except where a comment says otherwise; the conversion thread shares the
// lists, the queue and the files under m_lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"
#include "contract/CBH.h"
#include "storage/CFileWave.h"
#include "storage/CIntermReusFile.h"
#include "storage/DynMBlocks.h"
#include "storage/LevelSummary.h"
#include "storage/WrkConvWorker.h"
#include "storage/WrkFileRecords.h"
#include "storage/WrkReadCursor.h"

class CWrkLockGuard;
class IWorkFileView;

// Where the work file takes the time of its own events from (the cut that
// finishes a recording, the running length of open fragments): the system's
// tick count, or the times of a journal being replayed.
class CRecoveryJournal;

class ITickSource {
public:
    virtual ~ITickSource() = default;
    // Milliseconds, wrapping 32-bit. Main thread.
    virtual DWORD TickCount() = 0;
};

// A time source that gives the time it was last set to: the time of the
// event being fed, in a replay or a benchmark.
class CSetTickSource final : public ITickSource {
public:
    DWORD TickCount() override { return m_dwNow; }
    void SetTickCount(DWORD dwNow) { m_dwNow = dwNow; }

private:
    DWORD m_dwNow = 0;
};

class WrkFile : public CFileWave {
public:
    WrkFile();
    ~WrkFile() override;

    const char* GetRuntimeClass() const override { return "WrkFile"; }

    // Starts the conversion thread and creates both temporary files in
    // pszFolder; a file that cannot be created is reported (61220) and
    // leaves the work file not usable.
    void OpenWorkFiles(const std::string& folder);
    bool IsUsable() const;
    // Takes over the donor's two open temporary files (a test work file that
    // proved another folder usable) and starts an empty recording in them;
    // the donor is left without files. For a work file that holds nothing
    // worth keeping (not usable); false, and no change, when the donor is
    // not usable.
    bool AdoptFiles(WrkFile& donor);
    // Any thread.
    bool HasFailed() const { return m_bFailed.load(); }
    // The conversion thread's error text, once; empty when there is none.
    std::string TakeErrorText();
    // The view told when conversion finishes or fails; null for none.
    void SetView(IWorkFileView* pView);
    // The time source; null for the system's tick count. It must outlive
    // its installation.
    void SetTickSource(ITickSource* pSource) { m_pTickSource = pSource; }

    // The recovery record that follows what this work file takes; none:
    // nothing is recorded for recovery. While one is set, the intermediate
    // file keeps every record, so that the work file's own files hold all
    // the sound the record points at. Main thread, between recordings.
    void SetRecoveryJournal(CRecoveryJournal* pRecovery);
    // Recovery: takes a dead recording's main file as this work file's main
    // file, with appends after its end; it is not removed when it closes. False (no
    // change) when it cannot be opened without sharing. Before any event.
    bool AdoptMainFile(const std::string& path);
    // Stores an event whose DL sound bytes the main file already holds at
    // ullMainPos (an adopted file), without writing them again; pCbh is
    // the record alone. False when they lie beyond the file or as WriteEvent.
    bool WriteEventStoredAt(const CBH* pCbh, ULONGLONG ullMainPos);
    // The intermediate file's path (the main file's is GetFilePath()).
    std::string GetIntermPath() const { return m_interm.GetFilePath(); }
    void ResetRecording();
    // Stores one event; false (and no change) when the work file has failed.
    bool WriteEvent(const CBH* pCbh);
    void FinishRecording();
    // Any thread.
    bool IsConvQueueEmpty();
    // Bytes appended to the main file since the reset. Any thread.
    ULONGLONG GetAppendPos();

    void SetRequestedFormat(const WAVEFORMATEX& wf);
    void GetRecordFormat(WAVEFORMATEX* pwf, bool bNewRecording) const;
    void SetMakeStereo(bool bMakeStereo);
    bool GetMakeStereo() const { return m_bMakeStereo; }
    bool IsFinished() const { return m_bFinished; }

    // The shares of the recording, seconds: input only, output only, both.
    double m_dDurations[3] = {0, 0, 0};
    // The highest block level since the view last cleared it.
    LONG m_nCurrentPeak = 0;
    // The levels of the recording along its length, kept as blocks arrive,
    // for the overview. Written on the main thread; read on any.
    const CLevelSummary& Levels() const { return m_levels; }

    // CFileWave's data access, replaced by the time line.
    void GetSrcFormat(WAVEFORMATEX* pwf) const override;
    void SetDstFormat(const WAVEFORMATEX& wf) override;
    void SetConvert(BOOL bConvert) override;
    ULONGLONG GetDataLength() override;
    ULONGLONG GetFileSize() override;
    ULONGLONG Seek64(LONGLONG llOffset, UINT nFrom) override;
    UINT ReadWithoutNormalization(void* pBuf, UINT nCount) override;
    // Readers for other threads, once the recording is finished; each waits
    // for the conversion to finish when made.
    BOOL CanReadInPieces() const override;
    std::unique_ptr<CFileWave> MakeSoundReader() override;

    // Reads up to dwCount sound bytes at ullPos through the cursor; returns
    // the count read. Any thread, on a finished recording whose conversion
    // is done, each thread with a cursor of its own, while the main thread
    // changes nothing.
    UINT ReadAt(WrkReadCursor& cursor, ULONGLONG ullPos, void* pBuf, UINT nCount) const;

    void Recalculate();
    void GetApproxDuration();

    void StartConvThread() { m_worker.Start(); }
    void StopConvThread() { m_worker.Stop(); }
    // Gives the conversion thread the calling thread's priority.
    void BoostConvThread() { m_worker.Boost(); }
    // The conversion thread's priority as it last took it. Any thread.
    int GetConvThreadPriority() const { return m_worker.GetAppliedPriority(); }
    // The most converted bytes the conversion thread held at once. Any thread.
    std::size_t GetConvPeakHeldBytes() const { return m_worker.GetPeakHeldBytes(); }

    // Bookkeeping bytes handed out by the pool since the last reset.
    std::size_t GetBookkeepingBytes() const { return m_pool.GetUsedBytes(); }
    std::size_t GetBookkeepingReserved() const { return m_pool.GetReservedBytes(); }
    // Records that still need the intermediate file's block. Any thread.
    DWORD GetIntermRefCount(DWORD dwBlock) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return m_interm.GetRefCount(dwBlock);
    }

private:
    // The summary reaches the sound's present length with the pending level.
    void ExtendLevels();
    friend class CWrkLockGuard;
    friend class CWrkConvWorker;

    // Event intake.
    void WriteEventSteps(const CBH* pCbh);
    void ProcessEvent(const CBH* pCbh, DMB_Stream* pStream);
    void ProcessBlock(const CBH* pCbh, DMB_Stream* pStream);
    DMB_Buf* StoreBlock(const CBH* pCbh, DMB_Stream* pStream, DMB_Rec* pInsertAt, DMB_Buf* pReuse, DWORD dwLevel);
    void OpenMinSnF(DMB_Stream* pStream, const CBH* pCbh, bool bResume);
    void WriteEvent_CloseMinSnF(DMB_Stream* pStream, const CBH* pCbh, bool bLimit, bool bFinish);
    DMB_Format* FindOrAddFormat(const WAVEFORMATEX& wf);
    DMB_Buf* QueuedNeighbour(DMB_Buf* pBuf, bool bAfter) const;
    void Enqueue(DMB_Buf* pBuf);
    void Dequeue(DMB_Buf* pBuf);
    void InitLists();

    // Main file: appends go to m_ullAppendPos; reads never move it.
    // pbFlushDue: a flush that is due is left to the caller (who makes it
    // with Flush) instead of being made under the lock.
    LONGLONG AppendMain(const void* pData, DWORD dwLength, bool bFlushing, bool* pbFlushDue = nullptr);
    // Through the cursor's window when the read is short.
    void ReadMainAt(WrkReadCursor& cursor, ULONGLONG ullPos, void* pBuf, DWORD dwCount) const;
    void ReadMainDirect(ULONGLONG ullPos, void* pBuf, DWORD dwCount) const;

    // The sound the recovery record points at reaches the files, then the
    // record's lines. Main thread.
    void WriteOutRecovery();

    // Any thread: marks the work file failed with the text to show.
    void SetFailed(const std::string& text);
    // Main thread: the time of the work file's own events.
    DWORD Now() { return m_pTickSource != nullptr ? m_pTickSource->TickCount() : GetTickCount(); }

    // Time line and reading.
    void LayOutTimeLine();
    double FragStart(const DMB_UniSnF* pFrag) const;
    static double FragDuration(const DMB_UniSnF* pFrag);
    DMB_SimSnF* AppendSlice();
    void GetMixFormat(WAVEFORMATEX* pwf) const;
    using MainRun = WrkReadCursor::MainRun;
    void ReadSimSnF(WrkReadCursor& cursor, const DMB_SimSnF* pSlice, BYTE* pBuf, ULONGLONG ullOffset,
                    DWORD dwCount) const;
    void ReadPiece(WrkReadCursor& cursor, const DMB_UniSnF* pFrag, BYTE* pBuf, ULONGLONG ullOffset, DWORD dwCount,
                   const WAVEFORMATEX& wf) const;
    void ReadUniSnF(WrkReadCursor& cursor, const DMB_UniSnF* pFrag, BYTE* pBuf, LONGLONG llOffset,
                    DWORD dwCount) const;
    // The part of a block's converted bytes that is in the main file goes
    // to *pRun (one read for neighbouring blocks); the rest is silence.
    void ReadBuf(WrkReadCursor& cursor, const DMB_Buf* pBuf, BYTE* pDst, ULONGLONG ullOffset, DWORD dwCount,
                 MainRun* pRun) const;
    // Reads the run, or keeps it for ReadRunsAndConvert while the cursor
    // collects runs.
    void FlushRun(WrkReadCursor& cursor, MainRun* pRun) const;
    // A long converting read on two threads: each reads half of the runs
    // kept, then, once all are in the cursor's source (which starts at
    // source byte llFirst), converts half of target bytes
    // [ullOffset, + dwCount) into pBuf. False (nothing done) when no second
    // thread can be had.
    bool ReadRunsAndConvert(WrkReadCursor& cursor, const WAVEFORMATEX& conv, const WAVEFORMATEX& wf,
                            LONGLONG llFirst, ULONGLONG ullOffset, DWORD dwCount, BYTE* pBuf) const;
    void WaitForConversion();

    std::string m_strErrorText;
    ULONGLONG m_ullTotals[3] = {0, 0, 0};
    std::atomic<bool> m_bFailed{false};
    DynMBlocks m_pool;
    DMB_Rec m_formats;
    DMB_Rec m_streams[2];
    DMB_Rec m_frags[2];
    DMB_Rec m_slices;
    DWORD m_dwEarliestStart = 0;
    bool m_bEarliestValid = false;
    ULONGLONG m_ullApproxLength = 0;
    bool m_bApproxLengthValid = true;
    bool m_bApproxDurationsValid = false;
    bool m_bFinished = true;
    ULONGLONG m_ullLength = 0;
    ULONGLONG m_ullReadPos = 0;
    WAVEFORMATEX m_wfRequested{};
    bool m_bMakeStereo = false;
    bool m_bMixed = false;
    CLevelSummary m_levels;
    // The highest level of the blocks stored since the summary last grew.
    DWORD m_dwPendingLevel = 0;
    // Main thread: the place and scratch of the work file's own reads.
    WrkReadCursor m_cursor;

    // Intake: the format new streams are stored in and the format asked
    // for, set only by ResetRecording and SetRequestedFormat (the read
    // target m_wfDst belongs to the save dialog).
    WAVEFORMATEX m_wfTarget{};
    ITickSource* m_pTickSource = nullptr;

    // Shared with the conversion thread, under m_lock unless atomic.
    std::recursive_mutex m_lock;
    DMB_Buf m_queue{};  // record-shaped head of the conversion queue
    ULONGLONG m_ullAppendPos = 0;
    CIntermReusFile m_interm;
    std::atomic<IWorkFileView*> m_pView{nullptr};
    CRecoveryJournal* m_pRecovery = nullptr;
    // Where StoreBlock put the last block's sound, as the recovery record
    // names it. Main thread.
    ULONGLONG m_ullStoredAt = 0;
    // WriteEventStoredAt: where the block's sound already is; -1 none.
    LONGLONG m_llPreStored = -1;
    // The length of an adopted main file: the bytes WriteEventStoredAt may name.
    ULONGLONG m_ullAdoptedLength = 0;
    // Last: it stops its thread before the members it uses go.
    CWrkConvWorker m_worker{*this};
};
