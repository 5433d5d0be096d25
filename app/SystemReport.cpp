/*
 * Gathers facts about the driver link, the kernel, the ALSA cards, the sound server and the
 * driver's devices, and writes them as a text trace. GatherSystemReportFacts fills a
 * SystemReportFacts. WriteSystemReport(trace, facts) then writes its sections in a fixed order,
 * flushing after each larger section. WriteSystemReport(app) first reads the trace file name from
 * the registry and returns before gathering anything when that name is empty.
 */
#include "app/SystemReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/VocaryxApp.h"
#include "contract/DriverMessages.h"
#include "platform/audio/WaveAudio.h"
#include "contract/RegistryNames.h"
#include "platform/named/RuntimeDir.h"
#include "platform/named/Semaphore.h"
#include "platform/registry/Registry.h"
#include "shell/DriverState.h"

#ifndef VX_BUILD_DATE
// Unless the build defines VX_BUILD_DATE and VX_BUILD_TIME, the compiler's __DATE__ and __TIME__
// are used.
#define VX_BUILD_DATE __DATE__
#endif
#ifndef VX_BUILD_TIME
#define VX_BUILD_TIME __TIME__
#endif

namespace {

// A name in double quotes, cut at nMax characters.
std::string Quoted(const std::string& text, std::size_t nMax) { return "\"" + text.substr(0, nMax) + "\""; }

void WriteHeader(CTraceWriter& trace, const SystemReportFacts& f) {
    char szDate[64];
    // Two leading newlines set this report apart from earlier text in the same file; the stamp is
    // year first, each part zero-padded.
    std::snprintf(szDate, sizeof szDate, "\n\n%04i.%02i.%02i %02i:%02i:%02i", f.now.wYear, f.now.wMonth, f.now.wDay,
                  f.now.wHour, f.now.wMinute, f.now.wSecond);
    trace.Text(szDate);
    trace.Tick(" (", f.dwTick);
    trace.Text(") Vocaryx driver trace.");
}

void WriteProgramState(CTraceWriter& trace, const SystemReportFacts& f) {
    // Each flag is written as 1 or 0 after its short label.
    trace.Hex("\nI=", f.bDriverUsable ? 1 : 0);
    // The driver's reply shows as two flags, one for each known driver id; a reply that matches
    // neither gives 0 for both.
    trace.Hex(" 95=", f.dwDriverReply == kDriverIdFirst ? 1 : 0);
    trace.Hex(" NT=", f.dwDriverReply == kDriverIdSecond ? 1 : 0);
    trace.Hex(" W=", f.bDriverWindow ? 1 : 0);
    trace.Hex(" EM=", f.bMessage ? 1 : 0);
    trace.Hex(" Se=", f.bSharedSemaphore ? 1 : 0);
    trace.Hex(" Sr=", f.bRegistrySemaphore ? 1 : 0);
    trace.Hex(" Ar=", f.bSharedRecord ? 1 : 0);
    trace.Hex(" MBR=", f.oHighWater);
}

void WriteConstants(CTraceWriter& trace, const SystemReportFacts& f) {
    // These four fields are always written as 0.
    trace.Hex("\nPgm: Mid=", 0);
    trace.Hex(" PidO=", 0);
    trace.Hex(" PidI=", 0);
    trace.Hex(" PidM=", 0);
    trace.Hex(" v=", kDriverVersion);
    trace.Hex(" CAL=", kSharedMemorySize);
    trace.Text(" CD=" + f.strBuildDate);
}

// The kernel in the version line's shape: the release's third number is
// the build, Linux has no platform id (0), and the service-pack text is
// the kernel's own description.
void WriteOs(CTraceWriter& trace, const SystemReportFacts& f) {
    if (!f.bOsKnown) {
        trace.Hex("\nOsVers: err.", f.dwOsError);
        return;
    }
    trace.Hex("\nOsVers: ", f.os.dwMajor);
    trace.Hex(".", f.os.dwMinor);
    // dwBuild holds two numbers, its high and its low 16 bits. For example, 0x0005002A passes 0x5
    // and 0x2A to the two Hex calls, then "(42)" as decimal text.
    trace.Hex(".", f.os.dwBuild >> 16);
    trace.Hex("-", f.os.dwBuild & 0xFFFF);
    trace.Text(" (" + std::to_string(f.os.dwBuild & 0xFFFF) + "), ");
    trace.Hex("", 0);
    trace.Text(", [" + f.os.strText + "]");
}

void WriteAlsaCards(CTraceWriter& trace, const SystemReportFacts& f) {
    // The error line replaces the whole section only when listing failed and found no card; if it
    // failed after finding some, the cards are printed and the error follows them.
    if (f.nAlsaError < 0 && f.cards.empty()) {
        // The negative error code is cast to DWORD, so it prints as its two's-complement bit
        // pattern.
        trace.Hex("\n\n     Err.in snd_card_next: ", static_cast<DWORD>(f.nAlsaError));
        trace.Flush();
        return;
    }
    trace.Hex("\n\n     ", static_cast<DWORD>(f.cards.size()));
    trace.Text(" ALSA card(s):");
    for (const platform::AlsaCard& card : f.cards) {
        trace.Hex("\n", static_cast<DWORD>(card.nIndex));
        // A card that could not be read shows only its index and error, without any of its name
        // fields.
        if (card.nError < 0) {
            trace.Hex(" err.", static_cast<DWORD>(card.nError));
        } else {
            // Each text is cut before quoting; for example, an id of 20 characters keeps its first
            // 16.
            trace.Text(": I=" + Quoted(card.strId, 16) + " D=" + Quoted(card.strDriver, 16) + " N=" +
                       Quoted(card.strName, 32));
            trace.Text("\n          L=" + Quoted(card.strLongName, 80) + " MX=" + Quoted(card.strMixerName, 80));
            for (const platform::AlsaPcm& pcm : card.pcms) {
                trace.Hex("\n  Pcm ", static_cast<DWORD>(pcm.nDevice));
                trace.Text(": N=" + Quoted(pcm.strName, 64));
                trace.Hex(" o=", pcm.nPlayback);
                trace.Hex(" i=", pcm.nCapture);
            }
        }
        trace.Flush();
    }
    if (f.nAlsaError < 0) trace.Hex("\n     Err.in snd_card_next: ", static_cast<DWORD>(f.nAlsaError));
}

// PipeWire answers the sound-server protocol with a name that carries its
// own version: "PulseAudio (on PipeWire 0.3.65)".
void WriteSoundServer(CTraceWriter& trace, const SystemReportFacts& f) {
    trace.Text("\n\n     Sound server: ");
    if (!f.bServer) {
        trace.Text("none answers");
        trace.Flush();
        return;
    }
    const std::string& name = f.server.strName;
    const std::string kOnPipeWire = "on PipeWire ";
    // For "PulseAudio (on PipeWire 0.3.65)", the text after "on PipeWire " is "0.3.65)", and
    // cutting at the first ')' or space leaves "0.3.65".
    const std::size_t nAt = name.find(kOnPipeWire);
    if (nAt != std::string::npos) {
        std::string version = name.substr(nAt + kOnPipeWire.size());
        version = version.substr(0, version.find_first_of(") "));
        trace.Text("PipeWire " + version);
    } else {
        // Any name without the PipeWire marker is reported as PulseAudio, with the version the
        // server gave.
        trace.Text("PulseAudio " + f.server.strVersion);
    }
    trace.Text(" N=" + Quoted(name, 64) + " v=" + Quoted(f.server.strVersion, 32));
    trace.Text("\n  Sink=" + Quoted(f.server.strDefaultSink, 128) + " Source=" +
               Quoted(f.server.strDefaultSource, 128));
    trace.Flush();
}

void WriteDriver(CTraceWriter& trace, const SystemReportFacts& f) {
    trace.Hex("\n\n     ", static_cast<DWORD>(f.driverDevices.size()));
    trace.Text(" driver device(s):");
    for (const ReportDriverDevice& device : f.driverDevices) {
        // Output and input devices share one list, told apart by the label in front of the device
        // id.
        trace.Hex(device.bOutput ? "\nWaveOut " : "\nWaveIn ", device.uId);
        trace.Hex(": v=", device.dwDriverVersion);
        trace.Text(" N=" + Quoted(device.strName, 32));
    }
    if (f.bRecordRead) {
        const SharedRecord& r = f.record;
        trace.Hex("\nRq: In=", r.nInstances);
        trace.Hex(" O=", r.wRecOutput);
        trace.Hex(" I=", r.wRecInput);
        trace.Hex(" M=", r.dwMode);
        trace.Hex(" W=", r.hNotifyWnd);
        trace.Hex(" B=", r.nBlocks);
        trace.Hex(" HW=", r.oHighWater);
        trace.Hex(" LM=", static_cast<DWORD>(r.nLostMessages));
        char szLost[32];
        // The lost time is printed with three decimals.
        std::snprintf(szLost, sizeof szLost, " LS=%.3f", static_cast<double>(r.fLostSeconds));
        trace.Text(szLost);
    } else {
        trace.Text("\nRq: not read");
    }
    // An empty state string is taken to mean the daemon is not running.
    if (f.strDriverState.empty()) {
        trace.Text("\nDaemon: no state (not running)");
    } else {
        // Its lines as `status` prints them.
        std::size_t nStart = 0;
        // The state is split at newlines, and each non-empty line gets its own "Daemon: " prefix;
        // "a\n\nb" gives two lines because the blank one is dropped.
        while (nStart < f.strDriverState.size()) {
            std::size_t nEnd = f.strDriverState.find('\n', nStart);
            if (nEnd == std::string::npos) nEnd = f.strDriverState.size();
            if (nEnd > nStart) trace.Text("\nDaemon: " + f.strDriverState.substr(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        }
    }
    trace.Flush();
}

}  // namespace

std::string ReportBuildDate(const std::string& date, const std::string& time) {
    std::string text = date;
    // In the "Mmm dd yyyy" form, position 4 holds the day's first digit. A '0' there becomes a
    // space, the way __DATE__ pads a one-digit day, so "Mmm 05 yyyy" becomes "Mmm  5 yyyy".
    if (text.size() > 4 && text[4] == '0') text[4] = ' ';
    return text + " " + time;
}

void WriteSystemReport(CTraceWriter& trace, const SystemReportFacts& facts) {
    WriteHeader(trace, facts);
    WriteProgramState(trace, facts);
    WriteConstants(trace, facts);
    WriteOs(trace, facts);
    // The header, state, constants and OS line go out in one flush, before the card, server and
    // driver sections, which flush themselves.
    trace.Flush();
    WriteAlsaCards(trace, facts);
    WriteSoundServer(trace, facts);
    WriteDriver(trace, facts);
    trace.Text("\n");
    trace.Flush();
}

SystemReportFacts GatherSystemReportFacts(CVocaryxApp& app) {
    SystemReportFacts f;
    GetLocalTime(&f.now);
    f.dwTick = GetTickCount();
    const DriverLink link = app.Driver();
    f.bDriverUsable = app.IsDriverUsable();
    f.dwDriverReply = link.dwDriverReply;
    f.bDriverWindow = link.hDriverWnd != 0;
    f.bMessage = link.uRegMsg != 0;
    f.bSharedSemaphore = link.hSemShared != nullptr;
    f.bRegistrySemaphore = app.HasRegistrySemaphore();
    f.bSharedRecord = link.pShared != nullptr;
    f.strBuildDate = ReportBuildDate(VX_BUILD_DATE, VX_BUILD_TIME);
    f.bOsKnown = platform::GetOsVersion(&f.os, &f.dwOsError);
    f.nAlsaError = platform::ListAlsaCards(&f.cards);
    f.bServer = platform::GetPulseServerInfo(&f.server);

    // The driver's devices as the program's device list shows them.
    IWaveOutDevices& outputs = app.Env().waveOut;
    // Output devices come through the application's device interface and input devices straight
    // from the platform. In both cases, only devices whose name equals the driver's device name
    // are kept, along with their index.
    for (UINT u = 0, n = outputs.GetNumDevs(); u < n; ++u) {
        WaveOutDeviceCaps caps;
        if (outputs.GetDevCaps(u, caps) == MMSYSERR_NOERROR && caps.strName == kDriverOutputDeviceName)
            f.driverDevices.push_back({true, u, caps.strName, caps.dwDriverVersion});
    }
    for (UINT u = 0, n = waveInGetNumDevs(); u < n; ++u) {
        WAVEINCAPS caps{};
        if (waveInGetDevCaps(u, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
        // strnlen bounds the name by the array's size, so a product name that fills the array
        // without a terminator is still read only within it.
        const std::string name(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
        if (name == kDriverInputDeviceName) f.driverDevices.push_back({false, u, name, caps.vDriverVersion});
    }

    // The record under its lock, waited for briefly: a report never hangs
    // on a driver that holds it.
    if (link.pShared && link.hSemShared &&
        app.Env().system.WaitForSingleObject(link.hSemShared, 500) == WAIT_OBJECT_0) {
        // The record is copied whole while the semaphore is held, and the semaphore is released at
        // once, so the formatting later works on a stable copy.
        std::memcpy(&f.record, link.pShared, sizeof f.record);
        app.Env().system.ReleaseSemaphore(link.hSemShared);
        f.bRecordRead = true;
        f.oHighWater = f.record.oHighWater;
    }
    std::string runtimeDir;
    // Without a runtime directory the state stays empty, and the report says the daemon is not
    // running.
    if (platform::GetRuntimeDir(runtimeDir, nullptr)) f.strDriverState = ReadDriverState(runtimeDir);
    return f;
}

// An empty result means no trace file is set, and the report is then skipped.
std::string ReadTraceFileName() { return RegReadTextOrEmpty(HKEY_LOCAL_MACHINE, kProductKey, kTraceFileValue); }

void WriteSystemReport(CVocaryxApp& app) {
    CTraceWriter trace;
    trace.SetFile(ReadTraceFileName());
    // Nothing to gather when nothing will be written: the report asks the
    // sound server and the cards, which takes time.
    if (trace.File().empty()) return;
    WriteSystemReport(trace, GatherSystemReportFacts(app));
}
