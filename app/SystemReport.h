// The system report that the program appends to the driver trace file when
// a new trace file is set: the program's link to the driver, its constants,
// the kernel, the ALSA cards, the sound server and the driver's devices and
// state. The facts are gathered first and written afterwards, so the text
// can be tested without the machine's devices. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "contract/SharedRecord.h"
#include "platform/audio/AlsaCards.h"
#include "platform/base/Clock.h"
#include "platform/base/OsVersion.h"
#include "platform/pulse/PulseDefaults.h"
#include "shell/TraceWriter.h"

class CVocaryxApp;

// One of the driver's wave devices as the device list shows it.
struct ReportDriverDevice {
    bool bOutput = true;
    UINT uId = 0;
    std::string strName;
    DWORD dwDriverVersion = 0;
};

struct SystemReportFacts {
    SYSTEMTIME now{};
    DWORD dwTick = 0;
    // The program's link to the driver.
    BOOL bDriverUsable = 0;
    DWORD dwDriverReply = 0;
    BOOL bDriverWindow = 0, bMessage = 0, bSharedSemaphore = 0, bRegistrySemaphore = 0, bSharedRecord = 0;
    DWORD oHighWater = 0;
    std::string strBuildDate;  // "Mmm dd yyyy hh:mm:ss", the day padded with a blank
    // The kernel; dwOsError when it does not say.
    bool bOsKnown = false;
    DWORD dwOsError = 0;
    platform::OsVersion os;
    // The ALSA cards; nAlsaError is ALSA's error when they cannot be listed.
    int nAlsaError = 0;
    std::vector<platform::AlsaCard> cards;
    // The sound server, when one answers.
    bool bServer = false;
    platform::PulseServerInfo server;
    // The driver: its devices, the shared record when it could be read,
    // and the lines its daemon left for `status`.
    std::vector<ReportDriverDevice> driverDevices;
    bool bRecordRead = false;
    SharedRecord record{};
    std::string strDriverState;
};

// Writes the report into the trace writer, flushing where a part ends and
// at the end. With the writer's file empty nothing is kept or written.
void WriteSystemReport(CTraceWriter& trace, const SystemReportFacts& facts);

// "Dec  4 2026 09:05:01" from the compiler's __DATE__-style date ("Dec 04
// 2026" or "Dec  4 2026") and a time: the day padded with a blank.
std::string ReportBuildDate(const std::string& date, const std::string& time);

// What the application, the machine and the driver say now.
SystemReportFacts GatherSystemReportFacts(CVocaryxApp& app);

// The trace file in force: RMPFileName under the local machine's product
// key; empty when it is missing, unreadable or not text.
std::string ReadTraceFileName();

// The settings' apply step calls this when RMPFileName changed and is not
// empty: the report goes to the end of the trace file in force (read from
// the registry, so nothing is written while it is empty).
void WriteSystemReport(CVocaryxApp& app);
