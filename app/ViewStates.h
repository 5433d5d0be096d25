// The main view's computed states and texts as plain functions of what the
// view knows, so that every rule can be read and tested on its own.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

struct ViewInputs {
    BOOL bJob = 0;  // a command-line job runs (mode not 0)
    BOOL bPlaying = 0;
    BOOL bRecording = 0;
    BOOL bPaused = 0;
    BOOL bWorkHasData = 0;
    BOOL bDocHasPath = 0;
    BOOL bConvQueueEmpty = 1;
    BOOL bDriverUsable = 0;
    BOOL bSoftwareSource = 1;  // the recording parameters name a software source
    BOOL bWorkReady = 0;  // usable and ready for recording
    BOOL bViewMarkers = 0;  // ViewMarkers is "1"
    BOOL bHasMarkersArea = 1;
    BOOL bCanUndo = 0;
    BOOL bCanRedo = 0;
    double dPosition = 0;
    double dSamplesPerSec = 1;
    WORD nBlockAlign = 1;
    LONGLONG llDataLength = 0;
    double dLength = 0;
    BOOL bSelection = 0;  // the markers hold a selection that can be saved
};

struct ViewStates {
    BOOL bHasSound = 0;
    BOOL bConverting = 0;
    BOOL bToStart = 0;
    BOOL bRightStep = 0;
    BOOL bSlider = 0;
    BOOL bPlay = 0;
    BOOL bPause = 0;
    BOOL bContinue = 0;
    BOOL bStop = 0;
    BOOL bRecord = 0;
    BOOL bNew = 0;
    BOOL bMarkersShown = 0;
    BOOL bGo = 0;
    BOOL bMark = 0;
    BOOL bUndo = 0;
    BOOL bRedo = 0;
    BOOL bMarkers = 0;
    BOOL bSaveSelection = 0;
};

// Every state is false while a job runs.
ViewStates ComputeViewStates(const ViewInputs& in);

// The byte of a position in seconds: whole samples (rounded) times the block.
LONGLONG PositionToByte(double dSeconds, double dSamplesPerSec, WORD nBlockAlign);

struct StatusInputs {
    BOOL bJob = 0;
    BOOL bPlaying = 0;
    BOOL bRecording = 0;
    BOOL bPaused = 0;
    BOOL bConverting = 0;
    DWORD dwJobStopMs = 0;  // the job's stop time, milliseconds
    ULONGLONG nSaveRest = 0;
    ULONGLONG nNormalizeRest = 0;
};

// The status line: the first condition that holds.
std::string StatusLineText(const StatusInputs& in);

// The meter image, 0 to 8: how many of the eight thresholds the level reaches.
int MeterImageIndex(LONG nLevel);

// "Input %s%%, Output %s%%, Both %s%%" from the three durations (input only,
// output only, both); a share above 0 and below 1 shows as "<1".
std::string SourceSharesText(const double dDurations[3]);

// The step list's texts, in order.
inline constexpr const char* kStepTexts[] = {"0.1s", "0.2s", "0.5s", "1s", "2s", "4s", "8s",
                                             "15s",  "30s",  "1m",   "2m", "4m", "8m", "15m"};
inline constexpr int kStepCount = 14;
// The first step text that starts with the setting (without regard to case);
// the middle one ("15s") when none does.
int FindStepIndex(const std::string& sliderStep);
