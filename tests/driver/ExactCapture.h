// The check that a recording through the driver holds exactly what one
// player played, shared by the sound servers' suites.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "tests/driver/DriverConsumer.h"

namespace vxtest {

struct CaptureCase {
    std::string name;
    std::vector<std::string> player;  // plays the sound into the driver's sink and exits
    DWORD dwMode;                     // kModeRealTime or AcceleratedMode(tenths)
};

// The player's cases in real time, at four times and at maximum speed.
std::vector<CaptureCase> AtEveryPace(const std::string& name, const std::vector<std::string>& player);

// That got is sound, byte for byte (stereo 16-bit frames); context is added
// to a failure.
void ExpectSameSound(const std::string& got, const std::string& sound, const std::string& context = {});

// For each case: records with the consumer while the player plays, stops as
// soon as the player has exited, and expects the played sound sample for
// sample: in the accelerated modes nothing else at all, in real time only
// silence around it and runs of silence where the player fell behind.
// driverErrors is added to a failure.
void ExpectExactCapture(CDriverConsumer& consumer, const std::string& sound, const std::vector<CaptureCase>& cases,
                        const std::function<std::string()>& driverErrors);

}  // namespace vxtest
