// The work file: the current recording. The audio engine feeds it events
// (CBH records, each optionally followed by sound); it stores every block at
// once, straight into its main temporary file when the block is already in
// the recording's format, else into the intermediate file from which the
// conversion thread converts and appends it. Its bookkeeping says which
// stored bytes were heard and when; FinishRecording lays the heard fragments
// out on one time line, after which the recording reads as one PCM sound.
//
// Owned by the application. All public operations are main thread only,
// except where a comment says otherwise; the conversion thread shares the
// lists, the queue and the files under m_lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/WaveFormat.h"
#include "platform/base/WinTypes.h"
#include "contract/CBH.h"
#include "storage/CFileWave.h"
#include "storage/CIntermReusFile.h"
#include "storage/DynMBlocks.h"
#include "storage/WrkFileRecords.h"

class CWrkLockGuard;
class IWorkFileView;
class CSampleConverter;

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
    // Any thread.
    bool HasFailed() const { return m_bFailed.load(); }
    // The conversion thread's error text, once; empty when there is none.
    std::string TakeErrorText();
    // The view told when conversion finishes or fails; null for none.
    void SetView(IWorkFileView* pView);

    void ResetRecording();
    // Stores one event; false (and no change) when the work file has failed.
    BOOL WriteEvent(const CBH* pCbh);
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

    // CFileWave's data access, replaced by the time line.
    void GetSrcFormat(WAVEFORMATEX* pwf) const override;
    void SetDstFormat(const WAVEFORMATEX& wf) override;
    void SetConvert(BOOL bConvert) override;
    ULONGLONG GetDataLength() override;
    ULONGLONG GetFileSize() override;
    ULONGLONG Seek64(LONGLONG llOffset, UINT nFrom) override;
    UINT ReadWithoutNormalization(void* pBuf, UINT nCount) override;

    void Recalculate();
    void GetApproxDuration();

    void StartConvThread();
    void StopConvThread();
    // Gives the conversion thread the calling thread's priority.
    void BoostConvThread();

    // Bookkeeping bytes handed out by the pool since the last reset.
    std::size_t GetBookkeepingBytes() const { return m_pool.GetUsedBytes(); }
    std::size_t GetBookkeepingReserved() const { return m_pool.GetReservedBytes(); }

private:
    friend class CWrkLockGuard;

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
    void ReadMainAt(ULONGLONG ullPos, void* pBuf, DWORD dwCount);

    // Conversion thread.
    void ConvThreadMain();
    void ConvLoop();
    bool ConvertOne(CSampleConverter& conv, CWrkLockGuard& guard);
    // Conversion thread, under the lock: appends the converted blocks held
    // back, in one write, and gives them their main-file positions.
    void AppendConverted(CWrkLockGuard& guard);
    void DiscardConverted();
    bool IsReady(const DMB_Buf* pBuf) const;
    void SetFailed(const std::string& text);
    void SetConvThreadPriority(int nPriority);
    // Conversion thread: takes up the wanted priority when it changed.
    void ApplyConvThreadPriority(int* pnCurrent);
    // Any thread: the conversion thread looks at its flags and queue now
    // instead of at the end of its 50 ms.
    void WakeConvThread();
    // Main thread, without the lock: when a block of dwLength raw bytes
    // would push unconverted sound out of the intermediate file's memory,
    // gives the conversion thread a short time to release some first.
    void WaitForIntermRoom(DWORD dwLength);
    // Conversion thread, without the lock: up to 50 ms, less when woken.
    void WaitForWakeUp();

    // Time line and reading.
    void LayOutTimeLine();
    double FragStart(const DMB_UniSnF* pFrag) const;
    static double FragDuration(const DMB_UniSnF* pFrag);
    DMB_SimSnF* AppendSlice();
    void GetMixFormat(WAVEFORMATEX* pwf) const;
    void ReadSimSnF(DMB_SimSnF* pSlice, BYTE* pBuf, ULONGLONG ullOffset, DWORD dwCount);
    void ReadPiece(DMB_UniSnF* pFrag, BYTE* pBuf, ULONGLONG ullOffset, DWORD dwCount, const WAVEFORMATEX& wf);
    void ReadUniSnF(DMB_UniSnF* pFrag, BYTE* pBuf, LONGLONG llOffset, DWORD dwCount);
    void ReadBuf(DMB_Buf* pBuf, BYTE* pDst, ULONGLONG ullOffset, DWORD dwCount);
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
    DMB_SimSnF* m_pCacheSlice = nullptr;
    ULONGLONG m_ullCacheSliceStart = 0;
    WAVEFORMATEX m_wfRequested{};
    bool m_bMakeStereo = false;
    bool m_bMixed = false;
    // Main thread: a window of the main file that reads are served from.
    std::vector<BYTE> m_window;
    ULONGLONG m_ullWindowPos = 0;

    // Shared with the conversion thread, under m_lock unless atomic.
    std::recursive_mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_bThreadStarted{false};
    std::atomic<bool> m_bFinishNow{false};
    std::atomic<bool> m_bResetRequest{false};
    std::atomic<bool> m_bStopRequest{false};
    // The priority the conversion thread is to give itself.
    std::atomic<int> m_nWantedPriority{-1};  // below normal
    bool m_bThreadAtCallerPriority = false;
    DMB_Buf m_queue{};  // record-shaped head of the conversion queue
    // Raw bytes queued since the conversion thread was last woken. Sound
    // that arrives faster than in real time wakes it every eighth of an
    // intermediate block, so that it converts the backlog while the
    // intermediate file still holds it in memory.
    DWORD m_dwQueuedSinceWake = 0;
    static constexpr DWORD kWakeEvery = CIntermReusFile::kBlockSize / 8;
    ULONGLONG m_ullAppendPos = 0;
    CIntermReusFile m_interm;
    // Blocks taken for conversion whose sound is not in the main file yet:
    // reads wait for them as for the queue.
    int m_nConvPending = 0;
    // Conversion thread only: buffers kept between blocks. A backlog is
    // converted into m_convOutput block after block and appended in writes
    // of about kAppendBatch bytes; the blocks wait in m_convBlocks with the
    // length they were converted to (a block sent again meanwhile may
    // change its record's).
    std::vector<BYTE> m_convSource;
    std::vector<BYTE> m_convOutput;
    std::vector<std::pair<DMB_Buf*, DWORD>> m_convBlocks;
    static constexpr DWORD kAppendBatch = 65536;
    std::atomic<IWorkFileView*> m_pView{nullptr};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_bWake = false;  // under m_wakeMutex
    // Told by the conversion thread whenever it has released raw blocks.
    std::condition_variable m_roomCv;
};
