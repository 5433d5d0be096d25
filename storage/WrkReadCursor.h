// One reader's place in a finished recording and the scratch of its reads:
// the slice and pieces it last read, a window of the main file, and the
// converter kept from read to read. The work file reads through one of its
// own; each thread that reads alongside it (WrkSoundReader.h) has another,
// so readers never share anything but the recording, which a finished
// recording does not change.
#pragma once

#include <array>
#include <vector>

#include "platform/base/WinTypes.h"
#include "storage/SampleConverter.h"
#include "storage/WrkFileRecords.h"

struct WrkReadCursor {
    // A stretch of the main file read in one call, straight into place.
    struct MainRun {
        ULONGLONG ullPos = 0;
        BYTE* pDst = nullptr;
        DWORD dwCount = 0;
    };
    // Where a fragment's reading last stood: its piece and the piece's start.
    struct PieceMark {
        const DMB_UniSnF* pFrag = nullptr;
        const DMB_MinSnF* pPiece = nullptr;
        ULONGLONG ullStart = 0;
    };

    // Forgets every place: the time line has changed under it.
    void Forget() {
        pSlice = nullptr;
        ullSliceStart = 0;
        marks = {};
        window.clear();
        ullWindowPos = 0;
    }
    // The mark of pFrag, or a fresh one in place of the older of the two
    // (a slice reads at most two fragments).
    PieceMark& MarkOf(const DMB_UniSnF* pFrag) {
        for (PieceMark& m : marks) {
            if (m.pFrag == pFrag) return m;
        }
        PieceMark& m = marks[nNextMark];
        nNextMark ^= 1;
        m = PieceMark{pFrag, nullptr, 0};
        return m;
    }

    const DMB_SimSnF* pSlice = nullptr;
    ULONGLONG ullSliceStart = 0;
    std::array<PieceMark, 2> marks{};
    unsigned nNextMark = 0;
    // Bytes of the main file from ullWindowPos on; only bytes below the
    // append point, which do not change until the next reset.
    std::vector<BYTE> window;
    ULONGLONG ullWindowPos = 0;
    // The append point the reads may go up to.
    ULONGLONG ullAppendEnd = 0;

    // Whether a long converting read may share its work with a second
    // thread: only for the work file's own reads.
    bool bSecondThread = false;
    CSampleConverter converter;
    CSampleConverter converter2;  // the second thread's
    std::vector<BYTE> source;
    std::vector<BYTE> target;
    bool bCollectRuns = false;
    std::vector<MainRun> runs;
};
