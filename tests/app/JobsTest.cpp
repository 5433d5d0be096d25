// Jobs from end to end with real processes under a private VOCARYX_HOME: a
// driver daemon playing a known file, `vocaryx OUT /Record /T:n` and
// `vocaryx /S:N`, then the saved file's sound and the log's entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contract/DriverMessages.h"
#include "contract/ObjectNames.h"
#include "contract/SharedRecord.h"
#include "platform/named/FileMapping.h"
#include "platform/named/Semaphore.h"
#include "schedule/Log.h"
#include "schedule/ScheduleJob.h"
#include "schedule/ScheduleTime.h"
#include "settings/RegCache.h"
#include "shell/TextFormat.h"
#include "storage/WaveHeader.h"
#include "tests/driver/DriverProcess.h"
#include "tests/driver/DriverTestFiles.h"
#include "tests/platform/Watchdog.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 441.0;
// How far a timed recording may be off the time asked: the driver's and the
// program's reactions to the start and the stop, a few milliseconds.
constexpr double kLengthToleranceFrames = 0.005 * 44100;

// The program as a child in the folder given, its standard error kept.
class ProgramRun {
public:
    // busAddress: the session bus the program may notify on; by default
    // none, so that no test reaches the user's desktop.
    ProgramRun(const std::vector<std::string>& args, const std::string& folder, const std::string& busAddress = "disabled:") {
        m_errorFile = folder + "/vocaryx.err";
        std::string path = VX_VOCARYX_PATH;
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** p = environ; *p; ++p) {
            if (std::strncmp(*p, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) env.emplace_back(*p);
        }
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
        env.emplace_back("VOCARYX_HEADLESS=1");
        // The program silences the desktop's event sounds: never the user's.
        env.emplace_back("GSETTINGS_BACKEND=memory");
        // Everything is prepared before the fork: the child only calls
        // what is safe after forking a process with threads.
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<char*> cenv;
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            const int fd = ::open(m_errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::dup2(fd, 2);
            ::execve(path.c_str(), cargv.data(), cenv.data());
            ::_exit(127);
        }
    }
    ~ProgramRun() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    void Signal(int nSignal) { ::kill(m_pid, nSignal); }
    // The exit code, or -1 when it did not end in time.
    int Wait(std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int nStatus = 0;
            if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    std::string Errors() const { return vxtest::ReadFileBytes(m_errorFile); }

private:
    pid_t m_pid = -1;
    std::string m_errorFile;
};

struct Entry {
    char chType;
    DWORD nJob;
    std::string text;
};

std::vector<Entry> ReadLog() {
    CRegCache log;
    log.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    std::vector<Entry> entries;
    log.Rewind();
    while (const RegValue* pValue = log.Next()) {
        const std::optional<LogEntry> entry = ParseLogEntry(*pValue, nullptr);
        if (entry) entries.push_back(Entry{entry->chType, entry->nJobNumber, *entry->pText});
    }
    return entries;
}

std::string Types(const std::vector<Entry>& entries) {
    std::string types;
    for (const Entry& e : entries) types += e.chType;
    return types;
}

std::string AllTexts(const std::vector<Entry>& entries) {
    std::string all;
    for (const Entry& e : entries) all += std::string(1, e.chType) + ": " + e.text + "\n";
    return all;
}

void SetSetting(const std::string& name, const std::string& text) {
    CRegCache key;
    key.Open(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx", TRUE, FALSE);
    key.Set(name, REG_SZ, 0, text);
    key.Flush();
}

void SetRecordingParams(const std::string& text) { SetSetting("RcdSrcParm", text); }

// A saved WAVE file: its format and sound, or a failed test.
struct Wave {
    WAVEFORMATEX wf{};
    std::string sound;
};

Wave ReadWave(const std::string& path) {
    Wave wave;
    const std::string bytes = vxtest::ReadFileBytes(path);
    EXPECT_GE(bytes.size(), 44u) << path;
    if (bytes.size() < 44) return wave;
    std::memcpy(&wave.wf.wFormatTag, bytes.data() + 20, 16);
    DWORD nData = 0;
    std::memcpy(&nData, bytes.data() + 40, 4);
    EXPECT_EQ(nData, bytes.size() - 44) << "the header states the bytes written";
    wave.sound = bytes.substr(44);
    return wave;
}

std::vector<double> Samples16(const std::string& sound) {
    std::vector<double> samples(sound.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int16_t n = 0;
        std::memcpy(&n, sound.data() + 2 * i, 2);
        samples[i] = n;
    }
    return samples;
}

// How much of the (mono) sound is the tone: its share of the energy.
double ToneShare(const std::vector<double>& x, double dRate) {
    double dSin = 0, dCos = 0, dEnergy = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double w = 2 * kPi * kToneHz * static_cast<double>(n) / dRate;
        dSin += x[n] * std::sin(w);
        dCos += x[n] * std::cos(w);
        dEnergy += x[n] * x[n];
    }
    if (dEnergy == 0) return 0;
    const double dN = static_cast<double>(x.size());
    const double dAmplitude = 2 * std::sqrt(dSin * dSin + dCos * dCos) / dN;
    return (dAmplitude * dAmplitude / 2) / (dEnergy / dN);
}

// The first sample of interleaved stereo that is not the driver's tone
// (a quarter of full scale, from phase 0), or the count when all are.
std::size_t FirstOffTone(const std::vector<double>& x, double dHz) {
    const double dStep = 2.0 * kPi * dHz / 44100;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double dExpected = static_cast<double>(std::lround(8192.0 * std::sin(dStep * static_cast<double>(i / 2))));
        if (std::fabs(x[i] - dExpected) > 1) return i;
    }
    return x.size();
}

std::vector<double> FirstChannel(const Wave& wave) {
    const std::vector<double> all = Samples16(wave.sound);
    std::vector<double> first;
    const std::size_t nStep = std::max<std::size_t>(wave.wf.nChannels, 1);
    for (std::size_t i = 0; i < all.size(); i += nStep) first.push_back(all[i]);
    return first;
}

double Peak(const std::vector<double>& x) {
    double dPeak = 0;
    for (double v : x) dPeak = std::max(dPeak, std::fabs(v));
    return dPeak;
}

class JobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 44.1 kHz 16-bit stereo: a 441 Hz tone at half scale, 100 frames a
        // period, so that the loop joins without a seam.
        const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
        std::string sound(44100 * 4, '\0');
        for (int i = 0; i < 44100; ++i) {
            const auto n = static_cast<int16_t>(std::lround(16384 * std::sin(2 * kPi * i / 100.0)));
            std::memcpy(&sound[4 * i], &n, 2);
            std::memcpy(&sound[4 * i + 2], &n, 2);
        }
        m_toneFile = m_dir.File("tone.wav");
        vxtest::WriteFileBytes(m_toneFile, vxtest::WaveFileBytes(wf, sound));
        m_out = m_dir.File("out.wav");
        // The driver's devices are the preferred ones, as its installation
        // leaves them.
        SetPreferredDevices(kDriverOutputDeviceName, kDriverInputDeviceName);
    }

    static void SetPreferredDevices(const std::string& playback, const std::string& record) {
        CRegCache mapper;
        mapper.Open(HKEY_CURRENT_USER, "Software\\Microsoft\\Multimedia\\Sound Mapper", TRUE, FALSE);
        mapper.Set("Playback", REG_SZ, 0, playback);
        mapper.Set("Record", REG_SZ, 0, record);
        mapper.Flush();
    }

    void StartDriver(const std::string& file) { StartDriverWith("file:" + file); }

    // A driver playing five seconds of numbered frames (44.1 kHz 16-bit
    // stereo) in a loop; the sound of the file.
    std::string StartIndexDriver() {
        const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
        std::string index = vxtest::FrameIndexSound(wf, 5 * 44100);
        const std::string file = m_dir.File("index.wav");
        vxtest::WriteFileBytes(file, vxtest::WaveFileBytes(wf, index));
        StartDriver(file);
        return index;
    }

    void StartDriverWith(const std::string& source, const std::string& capture = "none") {
        m_driver = std::make_unique<vxtest::DriverProcess>(
            std::vector<std::string>{"--source", source, "--capture", capture}, m_dir.File("driver.err"));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::string output;
        while (vxtest::RunDriverCommand({"status"}, &output) != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << m_driver->Errors();
            std::this_thread::sleep_for(50ms);
        }
    }

    // The driver's sink on server: its name carries a tag of this test's
    // home. Empty when it did not appear within 10 s.
    std::string DriverSink(vxtest::CPulseServer& server) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            std::string sinks;
            server.Pactl({"list", "short", "sinks"}, &sinks);
            std::istringstream lines(sinks);
            for (std::string line; std::getline(lines, line);) {
                std::istringstream fields(line);
                std::string index, name;
                fields >> index >> name;
                if (name.rfind("vocaryx_playback.", 0) == 0) return name;
            }
            if (std::chrono::steady_clock::now() > deadline) return {};
            std::this_thread::sleep_for(50ms);
        }
    }

    void TearDown() override { StopDriver(); }

    void StopDriver() {
        if (m_driver) {
            m_driver->Signal(SIGTERM);
            EXPECT_EQ(m_driver->Wait(15000), 0) << m_driver->Errors();
            m_driver.reset();
        }
    }

    // Waits until the job has logged its start.
    void WaitForStart(const ProgramRun& run) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (Types(ReadLog()).find('R') == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << run.Errors() << AllTexts(ReadLog());
            std::this_thread::sleep_for(50ms);
        }
    }

    int Run(const std::vector<std::string>& args, std::string* pErrors = nullptr, const std::string& busAddress = "disabled:") {
        ProgramRun run(args, m_dir.Path(), busAddress);
        const int nExit = run.Wait();
        if (pErrors) *pErrors = run.Errors();
        return nExit;
    }

    // The kill campaign by hand (VX_KILL_MOMENTS) takes its time.
    static std::chrono::milliseconds WatchdogLimit() {
        const char* pszMoments = std::getenv("VX_KILL_MOMENTS");
        return 120s + (pszMoments != nullptr ? std::chrono::seconds(30 * std::max(0, std::atoi(pszMoments))) : 0s);
    }

    vxtest::Watchdog m_watchdog{WatchdogLimit()};
    vxtest::TempDir m_dir;
    std::string m_toneFile;
    std::string m_out;
    std::unique_ptr<vxtest::DriverProcess> m_driver;
};

// What the driver plays is what the file holds, byte for byte, in the
// file's own format when nothing converts it.
TEST_F(JobsTest, RecordHoldsTheDriversFileByteForByte) {
    const std::string index = StartIndexDriver();
    SetRecordingParams("S,O");
    std::string errors;
    ASSERT_EQ(Run({m_out, "/Record", "/T:3"}, &errors), 0) << errors << AllTexts(ReadLog());
    const Wave out = ReadWave(m_out);
    EXPECT_EQ(out.wf.nSamplesPerSec, 44100u);
    EXPECT_EQ(out.wf.wBitsPerSample, 16);
    EXPECT_EQ(out.wf.nChannels, 2);
    // Three seconds of it, to a few milliseconds: the last part-block too.
    EXPECT_NEAR(static_cast<double>(out.sound.size() / 4), 3.0 * 44100, kLengthToleranceFrames);
    // The file from its first frame on, without a gap or a repeat.
    ASSERT_GE(out.sound.size(), 4u);
    EXPECT_EQ(vxtest::FirstFrameIndex(out.sound), 0u);
    EXPECT_TRUE(vxtest::IsLoopPrefix(out.sound, index));
    EXPECT_EQ(Types(ReadLog()), "RD") << AllTexts(ReadLog());
}

// A timed recording holds the time asked for, to a few milliseconds, for
// played and captured sound alike; a captured file arrives whole from its
// first frame, with no gap or repeat at the end.
TEST_F(JobsTest, TimedRecordingsHoldTheAskedLength) {
    const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
    const std::string index = vxtest::FrameIndexSound(wf, 5 * 44100);
    const std::string file = m_dir.File("index.wav");
    vxtest::WriteFileBytes(file, vxtest::WaveFileBytes(wf, index));
    enum class Sound { Tone, Index, Mixed };
    struct Case {
        std::string source;
        std::string capture;
        const char* pszParams;
        Sound eSound;
    };
    const Case cases[] = {
        {"tone", "none", "S,O", Sound::Tone},
        {"tone", "file:" + file, "S,I", Sound::Index},
        {"tone", "tone", "S,I,O", Sound::Mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.capture + " " + c.pszParams);
        StartDriverWith(c.source, c.capture);
        std::filesystem::remove(m_out);
        SetRecordingParams(c.pszParams);
        std::string errors;
        ASSERT_EQ(Run({m_out, "/Record", "/T:2"}, &errors), 0) << errors << AllTexts(ReadLog());
        StopDriver();
        const Wave out = ReadWave(m_out);
        ASSERT_EQ(out.wf.nBlockAlign, 4);
        EXPECT_NEAR(static_cast<double>(out.sound.size() / 4), 2.0 * 44100, kLengthToleranceFrames);
        if (c.eSound == Sound::Index) {
            ASSERT_GE(out.sound.size(), 4u);
            EXPECT_EQ(vxtest::FirstFrameIndex(out.sound), 0u);
            EXPECT_TRUE(vxtest::IsLoopPrefix(out.sound, index));
        } else if (c.eSound == Sound::Tone) {
            EXPECT_EQ(FirstOffTone(Samples16(out.sound), 440.0), out.sound.size() / 2);
        }
    }
}

// The on-the-fly conversion gives the format of the parameters, with the
// same tone in it; /Norm:50 puts the peak at half of full scale.
TEST_F(JobsTest, ConvertedAndNormalizedRecordings) {
    StartDriver(m_toneFile);
    struct Case {
        const char* pszParams;
        const char* pszNorm;
        DWORD nRate;
        WORD wBits;
        WORD nChannels;
        double dPeak;  // 0: not checked
    };
    const Case cases[] = {
        {"S,O,C,22K,16B,MO", nullptr, 22050, 16, 1, 0},
        {"S,O,C,44K,16B,ST", "/Norm:50", 44100, 16, 2, 32767 * 0.5},
        {"S,O", "/Norm:50", 44100, 16, 2, 32767 * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszParams) + " " + (c.pszNorm ? c.pszNorm : ""));
        std::filesystem::remove(m_out);
        SetRecordingParams(c.pszParams);
        std::vector<std::string> args{m_out, "/Record", "/T:2"};
        if (c.pszNorm) args.emplace_back(c.pszNorm);
        std::string errors;
        ASSERT_EQ(Run(args, &errors), 0) << errors << AllTexts(ReadLog());
        const Wave out = ReadWave(m_out);
        EXPECT_EQ(out.wf.nSamplesPerSec, c.nRate);
        EXPECT_EQ(out.wf.wBitsPerSample, c.wBits);
        EXPECT_EQ(out.wf.nChannels, c.nChannels);
        EXPECT_NEAR(static_cast<double>(out.sound.size()) / out.wf.nAvgBytesPerSec, 2.0, 0.5);
        EXPECT_GT(ToneShare(FirstChannel(out), c.nRate), 0.95);
        if (c.dPeak > 0) {
            EXPECT_NEAR(Peak(Samples16(out.sound)), c.dPeak, c.dPeak * 0.02);
        }
    }
}

// At maximum speed the driver delivers as fast as the program takes: a
// one-second job holds many seconds of sound.
TEST_F(JobsTest, AcceleratedRecordsManyTimesTheWallTime) {
    StartDriver(m_toneFile);
    SetRecordingParams("SAM,O");
    std::string errors;
    ASSERT_EQ(Run({m_out, "/Record", "/T:1"}, &errors), 0) << errors << AllTexts(ReadLog());
    // Only the header: the file is large.
    std::string header(44, '\0');
    std::ifstream(m_out, std::ios::binary).read(header.data(), 44);
    DWORD nBytesPerSec = 0, nData = 0;
    std::memcpy(&nBytesPerSec, header.data() + 28, 4);
    std::memcpy(&nData, header.data() + 40, 4);
    EXPECT_EQ(nData + 44u, std::filesystem::file_size(m_out));
    ASSERT_GT(nBytesPerSec, 0u);
    EXPECT_GT(static_cast<double>(nData) / nBytesPerSec, 3.0);
}

// A stored job records under an automatic name and logs R then D; a name
// already taken is never replaced, the next free one is used and logged.
TEST_F(JobsTest, StoredJobUnderAFreeAutomaticName) {
    StartDriver(m_toneFile);
    SetRecordingParams("S,O");
    const double dNow = std::floor(NowMoment() / 1000) * 1000;
    const SYSTEMTIME start = SystemTimeOfMoment(dNow - 1000);
    // Room for a start-up that lists the sound devices under the sanitizers.
    const SYSTEMTIME stop = SystemTimeOfMoment(dNow + 6000);
    // Occupy every automatic name the job could end under.
    std::vector<std::string> taken;
    for (int i = 0; i < 30; ++i) {
        const SYSTEMTIME t = SystemTimeOfMoment(dNow + i * 1000);
        taken.push_back(StrPrintf("VX%04i%02i%02i_%02i%02i%02i.WAV", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                                  t.wSecond));
        vxtest::WriteFileBytes(m_dir.File(taken.back()), "keep");
    }
    {
        CRegCache sched;
        sched.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
        sched.Set(JobValueName(7), REG_SZ, 0,
                  StrPrintf("E R %04i%02i%02i %02i%02i%02i Y %02i%02i%02i 0 S,O \"\"", start.wYear, start.wMonth,
                            start.wDay, start.wHour, start.wMinute, start.wSecond, stop.wHour, stop.wMinute,
                            stop.wSecond));
        sched.Flush();
    }
    std::string errors;
    ASSERT_EQ(Run({"/S:7"}, &errors), 0) << errors << AllTexts(ReadLog());
    for (const std::string& name : taken) EXPECT_EQ(vxtest::ReadFileBytes(m_dir.File(name)), "keep") << name;
    std::string saved;
    for (const auto& item : std::filesystem::directory_iterator(m_dir.Path())) {
        const std::string name = item.path().filename().string();
        if (name.rfind("VX", 0) == 0 && name.find("_2.WAV") != std::string::npos) saved = name;
    }
    ASSERT_FALSE(saved.empty());
    const Wave out = ReadWave(m_dir.File(saved));
    EXPECT_GT(ToneShare(FirstChannel(out), 44100), 0.9);
    const std::vector<Entry> log = ReadLog();
    EXPECT_EQ(Types(log), "RED") << AllTexts(log);
    for (const Entry& e : log) EXPECT_EQ(e.nJob, 7u);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].text.find(saved), std::string::npos) << log[1].text;
}

// A stored record job without a stop time would record until the disk is
// full, and one whose stop is further away than the 32-bit stop timer
// reaches would arm a wrong timer: both are refused with an 'E' entry.
TEST_F(JobsTest, StoredRecordJobsWithoutAReachableEndAreRefused) {
    StartDriver(m_toneFile);
    const SYSTEMTIME past = SystemTimeOfMoment(NowMoment() - 1000);
    const SYSTEMTIME ahead = SystemTimeOfMoment(NowMoment() + 60 * kMsPerDay);
    struct Case {
        const SYSTEMTIME& start;
        const char* pszStop;
        const char* pszText;
    };
    const Case cases[] = {
        {past, "N 000000", "a record job needs a stop time"},
        {ahead, "Y 120000", "more than 49 days"},
    };
    DWORD nJob = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        {
            CRegCache sched;
            sched.Open(HKEY_CURRENT_USER, kSchedKey, FALSE, FALSE);
            sched.Set(JobValueName(nJob), REG_SZ, 0,
                      StrPrintf("E R %04i%02i%02i %02i%02i%02i %s 0 S,O \"out.wav\"", c.start.wYear, c.start.wMonth,
                                c.start.wDay, c.start.wHour, c.start.wMinute, c.start.wSecond, c.pszStop));
            sched.Flush();
        }
        std::string errors;
        EXPECT_EQ(Run({StrPrintf("/S:%lu", static_cast<unsigned long>(nJob))}, &errors), 1) << errors;
        const std::vector<Entry> log = ReadLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().chType, 'E');
        EXPECT_EQ(log.back().nJob, nJob);
        EXPECT_NE(log.back().text.find(c.pszText), std::string::npos) << log.back().text;
        EXPECT_EQ(Types(log).find('R'), std::string::npos) << AllTexts(log);
        EXPECT_FALSE(std::filesystem::exists(m_out));
        ++nJob;
    }
}

// SIGTERM during a job interrupts it: what was recorded is saved, the log
// says I and not D, and the program ends.
TEST_F(JobsTest, TerminationSignalInterruptsAndSaves) {
    StartDriver(m_toneFile);
    SetRecordingParams("S,O");
    ProgramRun run({m_out, "/Record", "/T:60"}, m_dir.Path());
    ASSERT_NO_FATAL_FAILURE(WaitForStart(run));
    std::this_thread::sleep_for(1500ms);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 0) << run.Errors();
    const Wave out = ReadWave(m_out);
    const double dSeconds = static_cast<double>(out.sound.size()) / std::max<DWORD>(out.wf.nAvgBytesPerSec, 1);
    EXPECT_GT(dSeconds, 1.0);
    EXPECT_LT(dSeconds, 30.0);
    EXPECT_GT(ToneShare(FirstChannel(out), 44100), 0.9);
    EXPECT_EQ(Types(ReadLog()), "RI") << AllTexts(ReadLog());
}

// What a program plays into "Playback through Vocaryx" on the sound server
// while a job records is what the job saves: paplay's file, sample for
// sample, and silence around it.
TEST_F(JobsTest, RecordHoldsWhatAPlayerPlaysIntoTheDriversSink) {
    vxtest::CPulseServer server(m_dir.File("pulse"));
    if (!server.Running()) GTEST_SKIP() << server.Reason();
    // A sound card beside the driver's sink: without a real device
    // start-up's driver check stops the program.
    ASSERT_EQ(server.Pactl({"load-module", "module-null-sink", "sink_name=card"}), 0);
    StartDriverWith("pulse");
    const std::string sink = DriverSink(server);
    ASSERT_FALSE(sink.empty()) << m_driver->Errors();
    const WAVEFORMATEX wf = vxtest::Pcm16(44100, 2);
    const std::string played = vxtest::FrameIndexSound(wf, 44100 * 3 / 2);
    const std::string file = m_dir.File("played.wav");
    vxtest::WriteFileBytes(file, vxtest::WaveFileBytes(wf, played));
    SetRecordingParams("S,O");

    ProgramRun run({m_out, "/Record", "/T:5"}, m_dir.Path());
    ASSERT_NO_FATAL_FAILURE(WaitForStart(run));
    const pid_t player = server.Spawn({"paplay", "-d", sink, file});
    ASSERT_GT(player, 0);
    EXPECT_EQ(server.Wait(player, 15000), 0) << "paplay";
    EXPECT_EQ(run.Wait(), 0) << run.Errors() << AllTexts(ReadLog());
    StopDriver();  // while its sound server still runs

    const Wave out = ReadWave(m_out);
    EXPECT_EQ(out.wf.nSamplesPerSec, 44100u);
    EXPECT_EQ(out.wf.nChannels, 2);
    // At least what was played, at most the job's time: while nothing
    // plays, the sound server may send the sink nothing at all.
    const double dSeconds = static_cast<double>(out.sound.size()) / wf.nAvgBytesPerSec;
    EXPECT_GE(dSeconds, 1.5);
    EXPECT_LE(dSeconds, 5.6);
    // Only the first frame of the played sound is silent; everything else
    // the job heard is the player's.
    std::size_t nSounding = 0;
    std::size_t nFirst = std::string::npos;
    std::size_t nLast = 0;
    for (std::size_t i = 0; i + 4 <= out.sound.size(); i += 4) {
        if (out.sound.compare(i, 4, std::string(4, '\0')) == 0) continue;
        ++nSounding;
        nFirst = std::min(nFirst, i / 4);
        nLast = i / 4;
    }
    const std::string where = "sounding frames " + std::to_string(nFirst) + " to " + std::to_string(nLast) + " of " +
                              std::to_string(out.sound.size() / 4);
    const std::size_t nAt = out.sound.find(played.substr(4));
    EXPECT_NE(nAt, std::string::npos) << "the played sound is not in the recording; " << where;
    EXPECT_EQ(nSounding, played.size() / 4 - 1) << "sound other than the player's was recorded; " << where;
    EXPECT_EQ(Types(ReadLog()), "RD") << AllTexts(ReadLog());
}

// A recording through the driver while programs play elsewhere would hold
// nothing: the job says which devices to choose and records nothing.
TEST_F(JobsTest, RecordWithoutTheDriverPreferredIsRefused) {
    StartDriver(m_toneFile);
    SetRecordingParams("S,O");
    SetPreferredDevices("Card A", kDriverInputDeviceName);
    std::string errors;
    EXPECT_EQ(Run({m_out, "/Record", "/T:1"}, &errors), 1) << errors;
    EXPECT_FALSE(std::filesystem::exists(m_out));
    EXPECT_NE(AllTexts(ReadLog()).find("Before recording you must set \"Playback through Vocaryx\" as a Playback"),
              std::string::npos)
        << AllTexts(ReadLog());
}

// Without a driver the start-up's message is the job's 'E' entry and no
// file is written.
TEST_F(JobsTest, NoDriverLogsTheReasonAndWritesNothing) {
    std::string errors;
    EXPECT_EQ(Run({m_out, "/Record", "/T:1"}, &errors), 1) << errors;
    EXPECT_FALSE(std::filesystem::exists(m_out));
    const std::vector<Entry> log = ReadLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(Types(log).find_first_not_of('E'), std::string::npos) << AllTexts(log);
    EXPECT_NE(AllTexts(log).find("Driver for this program isn't installed"), std::string::npos) << AllTexts(log);
}

// A session bus of the test's own with a monitor that writes every call to
// the notification service into a file; both stopped at the end.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::string& folder)
        : m_address("unix:path=" + folder + "/bus"), m_monitorFile(folder + "/monitor.txt") {
        m_daemon = Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + m_address}, "/dev/null");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(folder + "/bus") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        m_monitor = Spawn({"dbus-monitor", "--address", m_address, "interface='org.freedesktop.Notifications'"}, m_monitorFile);
        // The monitor is listening once it has printed its own greeting.
        while (vxtest::ReadFileBytes(m_monitorFile).find("NameAcquired") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
    }
    ~PrivateSessionBus() {
        for (pid_t pid : {m_monitor, m_daemon}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }
    static bool Available() { return ::access("/usr/bin/dbus-daemon", X_OK) == 0 && ::access("/usr/bin/dbus-monitor", X_OK) == 0; }
    const std::string& Address() const { return m_address; }
    std::string Calls() const { return vxtest::ReadFileBytes(m_monitorFile); }

private:
    static pid_t Spawn(std::vector<std::string> args, const std::string& output) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::dup2(fd, 1);
            const int nNull = ::open("/dev/null", O_WRONLY);
            if (nNull >= 0) ::dup2(nNull, 2);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    std::string m_address;
    std::string m_monitorFile;
    pid_t m_daemon = -1;
    pid_t m_monitor = -1;
};

// A finished recording is announced to the desktop's notification service,
// with the file, its length and a link to its folder; with "NotifyOff" set
// nothing is sent.
TEST_F(JobsTest, EndOfAJobIsAnnouncedOnTheSessionBus) {
    if (!PrivateSessionBus::Available()) GTEST_SKIP() << "no dbus-daemon";
    PrivateSessionBus bus(m_dir.Path());
    StartDriver(m_toneFile);
    SetRecordingParams("S,O");
    std::string errors;
    ASSERT_EQ(Run({m_out, "/Record", "/T:1"}, &errors, bus.Address()), 0) << errors << AllTexts(ReadLog());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (bus.Calls().find("Recording saved: out.wav, 0:01") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << bus.Calls() << errors;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(bus.Calls().find("file://" + m_dir.Path()), std::string::npos) << bus.Calls();

    CRegCache settings;
    settings.Open(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx", TRUE, FALSE);
    settings.Set("NotifyOff", REG_DWORD, 1, "");
    settings.Flush();
    const std::size_t nBefore = bus.Calls().size();
    ASSERT_EQ(Run({m_out, "/Record", "/T:1"}, &errors, bus.Address()), 0) << errors;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(bus.Calls().find("Recording saved", nBefore), std::string::npos) << bus.Calls();
}

}  // namespace

// A sound-card job from end to end: a private sound server whose default
// source is the monitor of a sink that a player plays a tone into. The job
// ends by itself with "Job complete" and holds the tone for the time asked,
// without a gap, whichever device the mapper picks: the system's default,
// or the driver's recording device named as the preferred one; and the
// sound card needs no driver.
TEST_F(JobsTest, SoundCardRecordingJobHoldsThePlayedTone) {
    vxtest::CPulseServer server(m_dir.File("pulse"));
    if (!server.Running()) GTEST_SKIP() << server.Reason();
    ASSERT_EQ(server.LoadNullSink("card", "Card"), 0);
    ASSERT_EQ(server.Pactl({"set-default-source", "card.monitor"}), 0);
    StartDriverWith("tone");
    // Twenty seconds of a 441 Hz tone at a quarter of full scale: 100
    // frames a period, so that any gap or repeat shows.
    std::string tone(20 * 44100 * 4, '\0');
    for (int i = 0; i < 20 * 44100; ++i) {
        const auto n = static_cast<int16_t>(std::lround(8192 * std::sin(2 * kPi * i / 100.0)));
        std::memcpy(&tone[4 * i], &n, 2);
        std::memcpy(&tone[4 * i + 2], &n, 2);
    }
    const std::string raw = m_dir.File("tone.raw");
    vxtest::WriteFileBytes(raw, tone);
    const pid_t player = server.PlayRaw("card", raw);
    ASSERT_GT(player, 0);
    SetRecordingParams("B,44K,16b,St,X");
    struct Case {
        const char* pszRecord;  // the preferred recording device
        bool bDriver;
    };
    const Case cases[] = {{"", true}, {kDriverInputDeviceName, true}, {"", false}};
    for (const Case& c : cases) {
        const char* pszRecord = c.pszRecord;
        SCOPED_TRACE(std::string("preferred record device: \"") + pszRecord + "\", driver " +
                     (c.bDriver ? "running" : "absent"));
        if (!c.bDriver) StopDriver();
        SetPreferredDevices("", pszRecord);
        std::filesystem::remove(m_out);
        ProgramRun run({m_out, "/Record", "/T:3"}, m_dir.Path());
        ASSERT_EQ(run.Wait(20s), 0) << run.Errors() << AllTexts(ReadLog());
        const Wave out = ReadWave(m_out);
        ASSERT_EQ(out.wf.nBlockAlign, 4);
        // The sound from its first arrival: the sound server may take a
        // second or more to send it.
        EXPECT_NEAR(static_cast<double>(out.sound.size() / 4) / 44100, 3.0, 0.35);
        if (pszRecord[0] == '\0') {
            const std::vector<double> x = FirstChannel(out);
            std::size_t nBreaks = 0;
            for (std::size_t k = 100; k < x.size(); ++k) nBreaks += std::fabs(x[k] - x[k - 100]) > 2 ? 1 : 0;
            EXPECT_EQ(nBreaks, 0u) << "the tone has gaps";
            EXPECT_NEAR(Peak(x), 8192, 2);
        }
        const std::vector<Entry> log = ReadLog();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2].chType, 'R') << AllTexts(log);
        EXPECT_EQ(log.back().chType, 'D') << AllTexts(log);
    }
    server.Stop(player, SIGTERM);
}

// A driver that dies, stands still or has its request overwritten, a sound
// server that goes away under the driver, or the recorder of the captured
// sound that stops or dies, ends the job within moments: an 'E' entry naming
// the cause, what arrived before is saved, and the job fails (exit 1)
// instead of reporting "Job complete".
TEST_F(JobsTest, JobEndsWithAnErrorWhenTheDriverFails) {
    enum class Fault { Kill, Stop, HostileRequest, HoldLock, ServerGone, StopRecorder, KillRecorder };
    struct Case {
        const char* pszName;
        Fault eFault;
        const char* pszText;
    };
    const Case cases[] = {
        {"driver killed", Fault::Kill, "the driver has ended"},
        {"driver stopped", Fault::Stop, "the driver does not answer"},
        {"request overwritten", Fault::HostileRequest, "another program changed the recording request"},
        {"lock never given back", Fault::HoldLock, "holds the shared memory and does not let it go"},
        {"sound server gone", Fault::ServerGone, "the sound server went away"},
        // Either side may notice first: the driver (its recorder gave
        // nothing) or the program (no block came).
        {"recorder stopped", Fault::StopRecorder, "in twice the block time"},
        // The driver cannot tell a recorder that died from one that ended
        // with its server, and makes its devices again either way.
        {"recorder killed", Fault::KillRecorder, "the sound server went away"},
    };
    // The server's row: a player plays the tone into the driver's sink.
    std::string tone(40 * 44100 * 4, '\0');
    for (int i = 0; i < 40 * 44100; ++i) {
        const auto n = static_cast<int16_t>(std::lround(8192 * std::sin(2 * kPi * kToneHz * i / 44100.0)));
        std::memcpy(&tone[4 * i], &n, 2);
        std::memcpy(&tone[4 * i + 2], &n, 2);
    }
    const std::string toneFile = m_dir.File("tone.raw");
    vxtest::WriteFileBytes(toneFile, tone);
    // How long the program took to end after a killed driver: the baseline
    // of the server's row (the rows run in order, the killed driver first).
    std::chrono::steady_clock::duration killedEnd{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::unique_ptr<vxtest::CPulseServer> pServer;
        const bool bRecorder = c.eFault == Fault::StopRecorder || c.eFault == Fault::KillRecorder;
        SetRecordingParams(bRecorder ? "S,I" : "S,O");
        if (bRecorder) {
            // A server of its own: the one of the row before was stopped.
            pServer = std::make_unique<vxtest::CPulseServer>(m_dir.File("pulse" + std::to_string(&c - cases)));
            if (!pServer->Running()) {
                std::printf("skipped: %s\n", pServer->Reason().c_str());
                continue;
            }
            // The captured sound: the tone played into a sound card whose
            // monitor is the default input.
            ASSERT_EQ(pServer->LoadNullSink("card", "Card"), 0);
            ASSERT_EQ(pServer->Pactl({"set-default-source", "card.monitor"}), 0);
            ASSERT_GT(pServer->PlayRaw("card", toneFile), 0);
            StartDriverWith("tone", "pulse");
            // The recorder takes a second or more to begin; a stream opened
            // before it gives sound is not judged by the block time.
            std::this_thread::sleep_for(3s);
        } else if (c.eFault == Fault::ServerGone) {
            pServer = std::make_unique<vxtest::CPulseServer>(m_dir.File("pulse"));
            if (!pServer->Running()) {
                std::printf("skipped: %s\n", pServer->Reason().c_str());
                continue;
            }
            // A sound card beside the driver's sink: the driver check needs one.
            ASSERT_EQ(pServer->LoadNullSink("card", "Card"), 0);
            StartDriverWith("pulse");
            const std::string sink = DriverSink(*pServer);
            ASSERT_FALSE(sink.empty()) << m_driver->Errors();
            ASSERT_GT(pServer->PlayRaw(sink, toneFile), 0);
        } else {
            StartDriverWith("tone");
        }
        std::filesystem::remove(m_out);
        const std::size_t nBefore = ReadLog().size();
        ProgramRun run({m_out, "/Record", "/T:30"}, m_dir.Path());
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (Types(ReadLog()).find('R', nBefore) == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << run.Errors() << AllTexts(ReadLog());
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(1500ms);
        HANDLE hLock = nullptr;
        auto faultAt = std::chrono::steady_clock::now();
        std::thread stopper;
        const pid_t recorder = bRecorder ? vxtest::ChildNamed(m_driver->Pid(), "parec") : -1;
        if (bRecorder) {
            ASSERT_GT(recorder, 0) << "no recorder under the driver";
        }
        switch (c.eFault) {
            case Fault::Kill:
                m_driver->Signal(SIGKILL);
                break;
            case Fault::Stop:
                m_driver->Signal(SIGSTOP);
                break;
            case Fault::HostileRequest: {
                const HANDLE hMapping = CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize,
                                                          MakeObjectName(kMemoryAreaLabel).c_str());
                ASSERT_NE(hMapping, nullptr);
                auto* pRecord = static_cast<SharedRecord*>(MapViewOfFile(hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
                ASSERT_NE(pRecord, nullptr);
                pRecord->hNotifyWnd ^= 0x5a5a;
                pRecord->dwMode = 0x7777;
                UnmapViewOfFile(pRecord);
                CloseHandle(hMapping);
                break;
            }
            case Fault::HoldLock:
                hLock = CreateSemaphore(1, 1, MakeObjectName(kSharedMemorySemaphoreLabel).c_str());
                ASSERT_NE(hLock, nullptr);
                ASSERT_EQ(WaitForSingleObject(hLock, 5000), WAIT_OBJECT_0);
                break;
            case Fault::ServerGone:
                // The server takes a second or more to exit after it was
                // told to: the program's exit is timed while it does.
                faultAt = std::chrono::steady_clock::now();
                stopper = std::thread([&pServer] { pServer->StopServer(); });
                break;
            case Fault::StopRecorder:
                ::kill(recorder, SIGSTOP);
                break;
            case Fault::KillRecorder:
                ::kill(recorder, SIGKILL);
                break;
        }
        const auto faulted = std::chrono::steady_clock::now();
        EXPECT_EQ(run.Wait(30s), 1) << run.Errors();
        const auto ended = std::chrono::steady_clock::now() - faulted;
        std::printf("%s: the job ended %.2f s after the fault\n", c.pszName,
                    std::chrono::duration<double>(ended).count());
        if (c.eFault == Fault::Kill) killedEnd = ended;
        if (c.eFault == Fault::ServerGone) {
            // A stopped server is noticed within a second. The time counts
            // from the start of pactl exit, so the server's own exit is in
            // it; what the program takes to end once it noticed (saving,
            // exiting: much longer under the sanitizers or load) is taken
            // from the killed driver's row; the rest is margin.
            const auto elapsed = std::chrono::steady_clock::now() - faultAt;
            EXPECT_LT(elapsed, killedEnd + 1200ms)
                << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                << " ms from the server's stop to the program's exit, against "
                << std::chrono::duration_cast<std::chrono::milliseconds>(killedEnd).count() << " ms for a killed driver";
            stopper.join();
        }
        if (hLock != nullptr) {
            ReleaseSemaphore(hLock, 1, nullptr);
            CloseHandle(hLock);
        }
        if (c.eFault == Fault::Stop) m_driver->Signal(SIGCONT);
        if (c.eFault == Fault::StopRecorder) ::kill(recorder, SIGCONT);
        const std::string driverErrors = m_driver->Errors();
        if (c.eFault == Fault::Kill || c.eFault == Fault::Stop || c.eFault == Fault::ServerGone || bRecorder) {
            // (A driver whose server went away waits for it to come back.)
            m_driver->Signal(SIGKILL);
            m_driver->Wait(15000);
            m_driver.reset();
        } else {
            StopDriver();
        }
        const std::vector<Entry> log = ReadLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().chType, 'E') << AllTexts(log);
        EXPECT_NE(log.back().text.find(c.pszText), std::string::npos) << AllTexts(log) << driverErrors;
        EXPECT_EQ(Types(log).find('D'), std::string::npos) << AllTexts(log);
        // The sound before the fault is kept.
        const Wave out = ReadWave(m_out);
        EXPECT_GT(static_cast<double>(out.sound.size()) / std::max<DWORD>(out.wf.nAvgBytesPerSec, 1), 1.0);
        if (c.eFault == Fault::ServerGone || bRecorder) {
            EXPECT_GT(ToneShare(FirstChannel(out), 44100), 0.9);
        } else {
            EXPECT_EQ(FirstOffTone(Samples16(out.sound), 440.0), out.sound.size() / 2);
        }
    }
}

// A record job's target is written through, or refused before anything is
// recorded: a symbolic link's target gets the recording and the link stays;
// a FIFO, a read-only file, a folder (with or without its '/') and a folder
// that does not exist are refused with an 'E' entry, left as they were, and
// the job fails.
TEST_F(JobsTest, RecordJobTargets) {
    StartDriver(m_toneFile);
    SetRecordingParams("S,O");
    const std::string other = m_dir.File("elsewhere");
    std::filesystem::create_directory(other);
    const std::string linked = other + "/linked.wav";
    vxtest::WriteFileBytes(linked, "old");
    const std::string link = m_dir.File("link.wav");
    std::filesystem::create_symlink(linked, link);
    const std::string fifo = m_dir.File("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string readOnly = m_dir.File("readonly.wav");
    vxtest::WriteFileBytes(readOnly, "mine");
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    const std::string folder = m_dir.File("outdir");
    std::filesystem::create_directory(folder);
    struct Case {
        std::string target;
        bool bRecorded;
        const char* pszWhy;
    };
    const Case cases[] = {
        {link, true, nullptr},
        {fifo, false, "not a regular file"},
        {readOnly, false, "read-only"},
        {folder, false, "is a folder"},
        {folder + "/", false, "is a folder"},
        {m_dir.File("missing") + "/out.wav", false, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::size_t nBefore = ReadLog().size();
        std::string errors;
        EXPECT_EQ(Run({c.target, "/Record", "/T:1"}, &errors), c.bRecorded ? 0 : 1) << errors;
        const std::vector<Entry> log = ReadLog();
        const std::string types = Types(log).substr(nBefore);
        if (c.bRecorded) {
            EXPECT_EQ(types, "RD") << AllTexts(log);
            EXPECT_TRUE(std::filesystem::is_symlink(link));
            const Wave out = ReadWave(linked);
            EXPECT_NEAR(static_cast<double>(out.sound.size()) / std::max<DWORD>(out.wf.nAvgBytesPerSec, 1), 1.0, 0.1);
            EXPECT_GT(ToneShare(FirstChannel(out), 44100), 0.9);
            continue;
        }
        EXPECT_EQ(types, "E") << AllTexts(log);
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().text.find(c.pszWhy), std::string::npos) << log.back().text;
    }
    EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(vxtest::ReadFileBytes(readOnly), "mine");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A save that fails at the end of a job (its folder went away during the
// recording) loses nothing: the recording is saved under an automatic name
// in the folder for temporary files, the log says where, the job fails.
TEST_F(JobsTest, FailedJobSaveKeepsTheRecording) {
    StartDriver(m_toneFile);
    SetRecordingParams("S,O");
    const std::string tmp = m_dir.File("tmp");
    std::filesystem::create_directory(tmp);
    SetSetting("TmpDir", tmp);
    const std::string sub = m_dir.File("sub");
    std::filesystem::create_directory(sub);
    ProgramRun run({sub + "/out.wav", "/Record", "/T:3"}, m_dir.Path());
    ASSERT_NO_FATAL_FAILURE(WaitForStart(run));
    std::filesystem::remove_all(sub);
    EXPECT_EQ(run.Wait(), 1) << run.Errors();
    std::string kept;
    for (const auto& item : std::filesystem::directory_iterator(tmp)) {
        const std::string name = item.path().filename().string();
        if (name.rfind("VX", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".WAV") kept = item.path();
    }
    ASSERT_FALSE(kept.empty()) << AllTexts(ReadLog());
    const Wave out = ReadWave(kept);
    EXPECT_NEAR(static_cast<double>(out.sound.size()) / std::max<DWORD>(out.wf.nAvgBytesPerSec, 1), 3.0, 0.2);
    EXPECT_GT(ToneShare(FirstChannel(out), 44100), 0.9);
    const std::vector<Entry> log = ReadLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().chType, 'E') << AllTexts(log);
    EXPECT_NE(log.back().text.find(kept), std::string::npos) << AllTexts(log);
}

// A file that opens but cannot be read or sought is refused like any bad
// file: an 'E' entry and exit 1, never an abort.
TEST_F(JobsTest, PlayOfAnUnseekableFileIsRefused) {
    StartDriver(m_toneFile);
    for (const char* pszPath : {"/proc/version", "/proc/self/mem"}) {
        SCOPED_TRACE(pszPath);
        const std::size_t nBefore = ReadLog().size();
        std::string errors;
        EXPECT_EQ(Run({pszPath, "/Play"}, &errors), 1) << errors;
        const std::vector<Entry> log = ReadLog();
        ASSERT_GT(log.size(), nBefore) << errors;
        EXPECT_EQ(Types(log).substr(nBefore), "E") << AllTexts(log);
    }
}

// A recording whose program is killed comes back at the next start: saved
// under an automatic name in the default folder, sample for sample the
// driver's file up to at most the last 200,000 bytes before the kill, and
// no work file is left behind. A few moments here; the campaign of 50 is
// the same with more moments (VX_KILL_MOMENTS).
TEST_F(JobsTest, KilledRecordingIsRecoveredAtTheNextStart) {
    const std::string index = StartIndexDriver();
    SetRecordingParams("SAM,O");
    const std::string tmp = m_dir.File("tmp");
    const std::string def = m_dir.File("def");
    std::filesystem::create_directory(tmp);
    std::filesystem::create_directory(def);
    SetSetting("TmpDir", tmp);
    SetSetting("DefDir", def);
    const char* pszMoments = std::getenv("VX_KILL_MOMENTS");
    const int nMoments = pszMoments != nullptr ? std::max(1, std::atoi(pszMoments)) : 3;
    std::srand(static_cast<unsigned>(::getpid()));
    const auto workFileBytes = [&tmp] {
        ULONGLONG n = 0;
        for (const auto& item : std::filesystem::directory_iterator(tmp)) {
            if (item.path().filename().string().rfind("~VXm", 0) == 0) n += item.file_size();
        }
        return n;
    };
    for (int nMoment = 0; nMoment < nMoments; ++nMoment) {
        const int nDelayMs = 200 + std::rand() % 800;
        SCOPED_TRACE(testing::Message() << "killed " << nDelayMs << " ms into the recording");
        const std::size_t nBefore = ReadLog().size();
        {
            ProgramRun run({m_out, "/Record", "/T:3600"}, m_dir.Path());
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (Types(ReadLog()).find('R', nBefore) == std::string::npos) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << run.Errors() << AllTexts(ReadLog());
                std::this_thread::sleep_for(20ms);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
            run.Signal(SIGKILL);
            EXPECT_EQ(run.Wait(), 128 + SIGKILL);
        }
        const ULONGLONG nStored = workFileBytes();
        // The next start recovers; its own short job runs as usual.
        std::string errors;
        EXPECT_EQ(Run({m_dir.File("next.wav"), "/Record", "/T:1"}, &errors), 0) << errors << AllTexts(ReadLog());
        std::vector<std::string> recovered;
        for (const auto& item : std::filesystem::directory_iterator(def)) recovered.push_back(item.path());
        ASSERT_EQ(recovered.size(), 1u) << AllTexts(ReadLog());
        const Wave out = ReadWave(recovered[0]);
        ASSERT_GE(out.sound.size(), 4u);
        EXPECT_TRUE(vxtest::IsLoopPrefix(out.sound, index, vxtest::FirstFrameIndex(out.sound) * 4u));
        EXPECT_GE(out.sound.size() + 200000 + 2 * 17640, nStored) << "stored by the killed program: " << nStored;
        EXPECT_NE(AllTexts(ReadLog()).find(recovered[0]), std::string::npos) << AllTexts(ReadLog());
        std::printf("moment %d: killed at %d ms, %llu bytes stored, %zu recovered\n", nMoment, nDelayMs,
                    static_cast<unsigned long long>(nStored), out.sound.size());
        for (const auto& item : std::filesystem::directory_iterator(tmp)) {
            ADD_FAILURE() << "left behind: " << item.path();
        }
        std::filesystem::remove(recovered[0]);
    }
}
