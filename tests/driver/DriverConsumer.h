// The program's side of the channel as small as the tests need it: it holds
// a recording request in the shared record, and on each code 0 takes the
// blocks exactly as the program does (next block under the semaphore, read
// without it, unlink under it, nBlocks - 1), then acknowledges with code 6.
// Every block taken is kept for the test to check.
//
// One thread: the test's. It owns a window, the request's notify window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "contract/CBH.h"
#include "contract/SharedRecord.h"
#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"

namespace vxtest {

struct TakenBlock {
    CBH head;
    std::string data;
    DWORD dwTakenTick;  // GetTickCount when it was taken
};

class CDriverConsumer {
public:
    CDriverConsumer();
    ~CDriverConsumer();
    CDriverConsumer(const CDriverConsumer&) = delete;
    CDriverConsumer& operator=(const CDriverConsumer&) = delete;

    bool IsOpen() const { return m_pView != nullptr && m_hWnd != 0; }
    HWND Window() const { return m_hWnd; }

    // Waits (pumping messages) for the driver's work window and identifies
    // it; false when none answers in time.
    bool ConnectDriver(int nTimeoutMs = 10000);
    DWORD DriverReply() const { return m_dwDriverReply; }

    // Writes the request (resetting the loss counters, notify window = ours
    // unless hNotify is given) and broadcasts code 5.
    void Request(WORD wOutput, WORD wInput, DWORD dwMode, HWND hNotify = 0);
    // Clears the request and broadcasts code 5; takes nothing.
    void FreeRequest();
    // Clears the request, broadcasts code 5 and throws the waiting blocks away.
    void StopRequest();
    // Clears the request and broadcasts code 5, then goes on taking (and
    // keeping) blocks until every stream taken so far has closed; false when
    // one did not close in time.
    bool EndRequest(int nTimeoutMs);

    // While holding, code 0 takes nothing (the block area fills up).
    void SetHolding(bool bHold) { m_bHolding = bHold; }
    // Instead of keeping blocks, hands each to onBlock (record, then sound),
    // as the program hands them to the work file.
    void SetBlockHandler(std::function<void(const CBH&, const BYTE*)> onBlock) { m_onBlock = std::move(onBlock); }
    // Whether blocks of digital silence (all bytes 0) are kept.
    void SetKeepSilence(bool bKeep) { m_bKeepSilence = bKeep; }
    // Pumps messages until done() or the time limit; true when done() held.
    bool PumpUntil(const std::function<bool()>& done, int nTimeoutMs);
    // Takes every waiting block now.
    void TakeBlocks();

    SharedRecord Snapshot() const;
    std::vector<TakenBlock>& Blocks() { return m_blocks; }
    // The sound bytes of the data blocks of one kind, in the order taken.
    std::string SoundOf(DWORD dwKind) const;
    double SecondsOf(DWORD dwKind) const;
    // The event words (E) of the blocks of one type (CBH_STREAM_OPEN...), in
    // the order taken.
    std::vector<DWORD> EventsOf(DWORD dwType) const;
    // The most blocks one TakeBlocks took before it found the list empty.
    std::size_t LargestTake() const { return m_nLargestTake; }
    // A failure found while taking (a block outside the area, a broken link).
    const std::string& Fault() const { return m_fault; }

private:
    LRESULT WindowProc(UINT uMsg, WPARAM wParam);
    void Keep(const CBH& block);
    void Lock() const;
    void Unlock() const;
    SharedRecord* Rec() const { return static_cast<SharedRecord*>(m_pView); }
    DWORD* Links(DWORD dwOffset) const;

    HANDLE m_hSemaphore = nullptr;
    HANDLE m_hMapping = nullptr;
    void* m_pView = nullptr;
    UINT m_uMessage = 0;
    HWND m_hWnd = 0;
    HWND m_hDriver = 0;
    DWORD m_dwDriverReply = 0;
    bool m_bHolding = false;
    bool m_bKeepSilence = true;
    bool m_bRequested = false;
    bool m_bDraining = false;
    std::vector<TakenBlock> m_blocks;
    std::function<void(const CBH&, const BYTE*)> m_onBlock;
    std::string m_fault;
    std::size_t m_nLargestTake = 0;
};

}  // namespace vxtest
