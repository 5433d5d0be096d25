// Any bytes as the shared record that the driver writes: the channel must
// take what it can, end the recording with one message where a check fails,
// and never read or write outside the mapping, hand the work file an event
// it cannot take, or loop without end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "audio/DriverChannel.h"
#include "platform/loop/MessageBox.h"
#include "platform/named/Semaphore.h"

namespace {

// Smaller than the real mapping so that each run is quick; the checks do
// not depend on the size.
constexpr DWORD kMappingSize = 65536;

class CQuietBoxes final : public IMessageBoxHost {
public:
    int Show(const std::string&, UINT nType) override {
        ++nBoxes;
        return DefaultButton(nType);
    }
    int nBoxes = 0;
};

class CCheckingSink final : public IDriverBlockSink {
public:
    bool WriteEvent(const CBH* pCbh) override {
        if (CheckEvent(*pCbh) != nullptr) __builtin_trap();
        // Read every byte handed over, so that the sanitizer sees a short copy.
        unsigned nSum = 0;
        if (pCbh->B != 0) {
            for (DWORD i = 0; i < pCbh->DL; ++i) nSum += pCbh->Data()[i];
        }
        m_nSum += nSum;
        return ++m_nEvents % 97 != 0;  // refuse now and then
    }

private:
    unsigned m_nSum = 0;
    unsigned m_nEvents = 0;
};

class CFuzzOwner final : public IDriverChannelOwner {
public:
    bool IsRecording() const override { return true; }
    bool IsPaused() const override { return bPaused; }
    void RefreshView() override {}
    void OnDriverRecordingEnded() override { ++nEnded; }
    bool bPaused = false;
    int nEnded = 0;
};

struct FuzzState {
    CQuietBoxes boxes;
    HANDLE hSem = nullptr;
};

FuzzState& State() {
    static FuzzState* pState = [] {
        const auto home =
            std::filesystem::temp_directory_path() / ("vx_fuzz_home_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(home);
        ::setenv("VOCARYX_HOME", home.c_str(), 1);
        auto* p = new FuzzState;
        p->hSem = CreateSemaphore(1, 1, "vx fuzz semaphore");
        if (p->hSem == nullptr) std::abort();
        InstallMessageBoxHost(&p->boxes);
        return p;
    }();
    return *pState;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    FuzzState& state = State();
    if (nSize < 1) return 0;
    // The first byte chooses what is recorded; the rest is the record.
    const std::uint8_t nChoice = pData[0];
    ++pData;
    --nSize;
    auto pShared = std::make_unique<BYTE[]>(kMappingSize);  // exactly the mapping: its end is a red zone
    std::memset(pShared.get(), 0, kMappingSize);

    CCheckingSink sink;
    CFuzzOwner owner;
    owner.bPaused = (nChoice & 4) != 0;
    CDriverChannel channel(owner, sink);
    DriverLink link;
    link.pShared = pShared.get();
    link.cbShared = kMappingSize;
    link.hSemShared = state.hSem;
    channel.Attach(link, 0);
    // No driver sends the streams' ends: the stop looks for them once.
    channel.SetLastBlocksWaitMs(0);

    RcdSrcParams params{};
    params.bSoftware = TRUE;
    params.bInput = (nChoice & 1) != 0;
    params.bOutput = (nChoice & 2) != 0 || !params.bInput;
    if (!channel.StartDriverRecording(params)) __builtin_trap();
    std::memcpy(pShared.get(), pData, nSize < kMappingSize ? nSize : kMappingSize);

    state.boxes.nBoxes = 0;
    channel.TakeDriverBlocks();
    if ((nChoice & 8) != 0) channel.TakeDriverBlocks();
    channel.StopDriverRecording();
    // One message at most, and a damaged list never outlives it.
    if (state.boxes.nBoxes > 1 || owner.nEnded > 1) __builtin_trap();
    return 0;
}
