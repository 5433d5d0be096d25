// One event as a recording store got it: the record and the sound after it.
#pragma once

#include <vector>

#include "contract/CBH.h"
#include "platform/base/WinTypes.h"

struct StoredEvent {
    CBH cbh;
    std::vector<BYTE> data;

    // A copy of the event at pCbh; an event without a block carries no sound.
    static StoredEvent Of(const CBH* pCbh) {
        StoredEvent event{*pCbh, {}};
        if (pCbh->B != 0) event.data.assign(pCbh->Data(), pCbh->Data() + pCbh->DL);
        return event;
    }
};
