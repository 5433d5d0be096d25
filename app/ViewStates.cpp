/*
 * Turns what the view knows into its controls' enabled states and its status, meter, share and
 * step texts, each a function of its arguments alone.
 */
#include "app/ViewStates.h"

#include <cctype>

#include "schedule/ScheduleTime.h"  // kMsPerDay
#include "shell/TextFormat.h"

namespace {

// Ascending, so a level's image is how many thresholds it reaches. A level below the first gives
// 0; one at or above the last gives 8.
constexpr LONG kMeterThresholds[8] = {256, 8192, 16384, 24576, 32768, 40960, 49152, 57344};
// Index of "15s" in kStepTexts.
constexpr int kMiddleStep = 7;

}  // namespace

LONGLONG PositionToByte(double dSeconds, double dSamplesPerSec, WORD nBlockAlign) {
    // Adding 0.5 before truncating rounds a positive sample count half up. 1.5 s at 44100 Hz with
    // 4-byte blocks gives 66150 samples, byte 264600.
    return static_cast<LONGLONG>(dSeconds * dSamplesPerSec + 0.5) * nBlockAlign;
}

ViewStates ComputeViewStates(const ViewInputs& in) {
    ViewStates s;
    // While a job runs, every state is returned false.
    if (in.bJob) return s;
    const BOOL bMoving = in.bPlaying || in.bRecording;
    s.bHasSound = in.bWorkHasData || in.bDocHasPath;
    // A queued conversion counts only while not recording.
    s.bConverting = !in.bRecording && !in.bConvQueueEmpty;
    const BOOL bCanMove = s.bHasSound && !in.bRecording && !in.bPaused;
    s.bToStart = bCanMove && in.dPosition > 0;
    // Stepping right needs the position's byte to lie before the end of the data.
    s.bRightStep = bCanMove && PositionToByte(in.dPosition, in.dSamplesPerSec, in.nBlockAlign) < in.llDataLength;
    s.bSlider = s.bToStart || s.bRightStep;
    s.bPlay = s.bHasSound && !s.bConverting && !in.bPlaying && !in.bRecording;
    s.bPause = bMoving && !in.bPaused;
    s.bContinue = bMoving && in.bPaused;
    s.bStop = bMoving;
    // Only a software source needs the driver; the sound card works without.
    const BOOL bSourceReady = in.bDriverUsable || !in.bSoftwareSource;
    // Recording also needs nothing to be moving, which New does not.
    s.bRecord = !bMoving && bSourceReady && in.bWorkReady;
    s.bNew = bSourceReady && in.bWorkReady;
    // All the marker states need both the setting and the markers area.
    s.bMarkersShown = in.bViewMarkers && in.bHasMarkersArea;
    s.bGo = s.bMarkersShown && s.bSlider;
    s.bMark = s.bMarkersShown && in.llDataLength > 0;
    s.bUndo = s.bMarkersShown && in.bCanUndo;
    s.bRedo = s.bMarkersShown && in.bCanRedo;
    s.bMarkers = s.bMarkersShown;
    s.bSaveSelection = s.bMarkersShown && in.bSelection;
    return s;
}

std::string StatusLineText(const StatusInputs& in) {
    if (in.bJob && (in.bPlaying || in.bRecording)) {
        // Only the time of day is shown. 90,061,000 ms leaves 3,661,000 after one day, "01:01:01".
        const DWORD dwDay = in.dwJobStopMs % static_cast<DWORD>(kMsPerDay);
        const int nHour = static_cast<int>(dwDay / 3600000);
        const int nMinute = static_cast<int>(dwDay / 60000 % 60);
        const int nSecond = static_cast<int>(dwDay / 1000 % 60);
        return StrPrintf(in.bPlaying ? "Auto playing until %02i:%02i:%02i" : "Auto recording until %02i:%02i:%02i",
                         nHour, nMinute, nSecond);
    }
    // Playing wins over recording, then converting, saving and normalizing; when none holds, the
    // line is empty.
    if (in.bPlaying) return in.bPaused ? "Paused playing" : "Playing";
    if (in.bRecording) return in.bPaused ? "Paused recording" : "Recording";
    if (in.bConverting) return "Converting...";
    if (in.nSaveRest > 0) return "Saving: " + FormatGrouped(in.nSaveRest) + " byte(s) rest";
    if (in.nNormalizeRest > 0) return "Normalizing: " + FormatGrouped(in.nNormalizeRest) + " byte(s) rest";
    return {};
}

int MeterImageIndex(LONG nLevel) {
    int nIndex = 0;
    for (LONG nThreshold : kMeterThresholds) {
        if (nLevel >= nThreshold) ++nIndex;
    }
    return nIndex;
}

std::string SourceSharesText(const double dDurations[3]) {
    // With all durations 0 the sum is 0, and every share shows as 0.
    const double dSum = dDurations[0] + dDurations[1] + dDurations[2];
    std::string shares[3];
    for (int i = 0; i < 3; ++i) {
        const double dShare = dSum > 0 ? 100 * dDurations[i] / dSum : 0;
        // 0.4 % shows "<1"; 12.4 % shows " 12", padded to three places.
        shares[i] = dShare > 0 && dShare < 1 ? "<1" : StrPrintf("%3.0f", dShare);
    }
    return StrPrintf("Input %s%%, Output %s%%, Both %s%%", shares[0].c_str(), shares[1].c_str(),
                     shares[2].c_str());
}

int FindStepIndex(const std::string& sliderStep) {
    for (int i = 0; i < kStepCount; ++i) {
        const std::string text = kStepTexts[i];
        // A setting longer than the text cannot be its prefix. An empty setting matches the first
        // text, "0.1s".
        if (sliderStep.size() > text.size()) continue;
        bool bMatch = true;
        for (std::size_t j = 0; j < sliderStep.size() && bMatch; ++j) {
            // Compared without regard to case, so "1M" finds "1m". "1" stops at "1s", which comes
            // first.
            bMatch = std::tolower(static_cast<unsigned char>(sliderStep[j])) ==
                     std::tolower(static_cast<unsigned char>(text[j]));
        }
        if (bMatch) return i;
    }
    return kMiddleStep;
}
