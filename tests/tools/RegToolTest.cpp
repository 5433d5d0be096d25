/*
 * Runs the registry tool's entry point RunRegTool in-process, with string streams standing in for
 * standard output, error and input. Where a test must kill the tool or keep it blocked, it spawns
 * the built tool (VX_REG_TOOL) as a child process instead. Keys are seeded with vxtest::ResetKey
 * and read back with vxtest::ReadKey, so each test compares the printed text and exit status with
 * what the registry then holds. The status is 0 on success, 1 for a failure reported after
 * "ERROR:", and 2 for bad usage answered with "Usage:". Confirmation prompts read their answer
 * from the input stream, which is how the tests say yes or no.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/named/Semaphore.h"
#include "contract/ObjectNames.h"
#include "tests/settings/RegTestValues.h"
#include "tests/support/TempDir.h"
#include "tools/reg/RegTool.h"

// Handed to posix_spawn so that the spawned tool runs with this test process's environment.
extern char** environ;

namespace {

using vxtest::RegRow;

// The path below the root key, in the form the vxtest helpers take it; the tool's arguments name
// the same key with an "HKCU\\" or "HKLM\\" prefix.
constexpr const char* kKey = "Software\\Zarvelle\\Vocaryx";

// What one in-process run of the tool returned and printed.
struct ToolRun {
    int nStatus;
    std::string out;
    std::string err;
};

class RegToolTest : public testing::Test {
protected:
    // The input string becomes the tool's standard input. The default empty input gives a prompt
    // no answer, and the delete case in AddAndDeleteChangeTheRegistry shows that this counts as a
    // refusal.
    ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "") {
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in(input);
        const int nStatus = RunRegTool(args, out, err, in);
        return ToolRun{nStatus, out.str(), err.str()};
    }

    // A fresh temporary directory for each test, holding the files that export and import use.
    vxtest::TempDir m_dir;
};

}  // namespace

// Query prints a blank line, then the key with its root spelled out, then one line per value
// indented by four spaces with four-space gaps. The default value comes first as "(Default)" and
// the rest follow by name. A DWORD is shown in hex (42 becomes 0x2a) and binary data as upper-case
// hex pairs ("\x01\xab" becomes 01AB). Each subkey follows after another blank line as a full
// path.
TEST_F(RegToolTest, QueryPrintsOneValueALineAndTheSubKeys) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey,
                     {vxtest::Text("TmpDir", "/tmp"), vxtest::Dword("AppendMode", 42), vxtest::Text("Path", "%HOME%", REG_EXPAND_SZ),
                      vxtest::Binary("Blob", "\x01\xab"), vxtest::Text("", "dflt")});
    // Created through the tool so that the query has a subkey to list.
    ASSERT_EQ(Tool({"add", "HKCU\\Software\\Zarvelle\\Vocaryx\\Log_", "/v", "LastNumb", "/t", "REG_DWORD", "/d", "7"}).nStatus, 0);
    const ToolRun all = Tool({"query", "HKCU\\Software\\Zarvelle\\Vocaryx"});
    EXPECT_EQ(all.nStatus, 0) << all.err;
    EXPECT_EQ(all.out,
              "\nHKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\n"
              "    (Default)    REG_SZ    dflt\n"
              "    AppendMode    REG_DWORD    0x2a\n"
              "    Blob    REG_BINARY    01AB\n"
              "    Path    REG_EXPAND_SZ    %HOME%\n"
              "    TmpDir    REG_SZ    /tmp\n"
              "\n"
              "HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\\Log_\n");
    // Command, switch and key are matched without regard to case, and a trailing backslash is
    // accepted. Only the root is normalized: the rest of the path is echoed as typed, without the
    // trailing backslash.
    const ToolRun one = Tool({"QUERY", "hkey_current_user\\software\\zarvelle\\vocaryx\\", "/V", "TmpDir"});
    EXPECT_EQ(one.nStatus, 0) << one.err;
    EXPECT_EQ(one.out, "\nHKEY_CURRENT_USER\\software\\zarvelle\\vocaryx\n    TmpDir    REG_SZ    /tmp\n\n");
}

// Without /t the value is a REG_SZ, and type names are read without regard to case. /ve addresses
// the default value, and a DWORD may be given in hex up to 0xffffffff.
TEST_F(RegToolTest, AddAndDeleteChangeTheRegistry) {
    const std::string key = "HKLM\\Software\\Zarvelle\\Vocaryx";
    EXPECT_EQ(Tool({"add", key, "/v", "RMPFileName", "/d", "trace.txt"}).nStatus, 0);
    EXPECT_EQ(Tool({"add", key, "/v", "N", "/t", "REG_DWORD", "/d", "0xffffffff"}).nStatus, 0);
    EXPECT_EQ(Tool({"add", key, "/ve", "/t", "reg_expand_sz", "/d", "%X%"}).nStatus, 0);
    // ReadKey rows come with the default value first, then by name.
    EXPECT_EQ(vxtest::ReadKey(HKEY_LOCAL_MACHINE, kKey),
              (std::vector<RegRow>{vxtest::Text("", "%X%", REG_EXPAND_SZ), vxtest::Dword("N", 0xFFFFFFFF),
                                   vxtest::Text("RMPFileName", "trace.txt")}));

    // Without /f an existing value is replaced, or deleted, only on "yes".
    EXPECT_EQ(Tool({"add", key, "/v", "N", "/t", "REG_DWORD", "/d", "1"}, "n\n").nStatus, 1);
    // Empty input leaves the delete prompt unanswered, so nothing is deleted and the status is 1.
    EXPECT_EQ(Tool({"delete", key, "/v", "N"}, "").nStatus, 1);
    // Both refused commands left all three values in place.
    EXPECT_EQ(vxtest::ReadKey(HKEY_LOCAL_MACHINE, kKey).size(), 3u);
    // Both "yes" and "y" are accepted as consent.
    EXPECT_EQ(Tool({"add", key, "/v", "N", "/t", "REG_DWORD", "/d", "1"}, "yes\n").nStatus, 0);
    EXPECT_EQ(Tool({"delete", key, "/v", "RMPFileName"}, "y\n").nStatus, 0);
    // With /f the value is deleted without asking, so no input is needed.
    EXPECT_EQ(Tool({"delete", key, "/ve", "/f"}).nStatus, 0);
    EXPECT_EQ(vxtest::ReadKey(HKEY_LOCAL_MACHINE, kKey), std::vector<RegRow>{vxtest::Dword("N", 1)});
}

// Every refused command must leave the seeded value untouched, which the check after the loop
// confirms.
TEST_F(RegToolTest, ExitStatusTellsMissingFromBadUsage) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey, {vxtest::Text("A", "x")});
    const std::string key = "HKCU\\Software\\Zarvelle\\Vocaryx";
    // Status 1 covers keys, values and files that do not exist. Status 2 covers an unknown or
    // missing command, a missing key, file or switch value, add without /v or /ve, an unknown
    // switch, the HKCR root, a key without a root, and a bare root as the target. It also covers
    // REG_BINARY in add, a DWORD that is negative, above 32 bits or followed by other text, and
    // delete with neither /v nor /ve.
    const struct {
        std::vector<std::string> args;
        int nStatus;
    } cases[] = {
        {{"query", "HKCU\\Software\\Missing"}, 1},
        {{"query", key, "/v", "Missing"}, 1},
        {{"delete", key, "/v", "Missing", "/f"}, 1},
        {{"delete", "HKCU\\Software\\Missing", "/v", "A", "/f"}, 1},
        {{"export", "HKCU\\Software\\Missing", m_dir.File("x.reg")}, 1},
        {{"import", m_dir.File("missing.reg")}, 1},
        {{}, 2},
        {{"list", key}, 2},
        {{"query"}, 2},
        {{"query", "HKCR\\Software"}, 2},
        {{"query", "Software\\Zarvelle"}, 2},
        {{"query", key, "/v"}, 2},
        {{"query", key, "/x"}, 2},
        {{"add", key, "/d", "x"}, 2},
        {{"add", key, "/v", "B", "/t", "REG_BINARY", "/d", "01"}, 2},
        {{"add", key, "/v", "B", "/t", "REG_DWORD", "/d", "0x100000000"}, 2},
        {{"add", key, "/v", "B", "/t", "REG_DWORD", "/d", "-1"}, 2},
        {{"add", key, "/v", "B", "/t", "REG_DWORD", "/d", "12abc"}, 2},
        {{"add", "HKCU", "/v", "B", "/d", "x"}, 2},
        {{"delete", key}, 2},
        {{"export", key}, 2},
        {{"import"}, 2},
        {{"/?"}, 0},
    };
    for (const auto& c : cases) {
        std::string line;
        // The command line is built only to label a failing expectation.
        for (const std::string& arg : c.args) line += arg + " ";
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.nStatus, c.nStatus) << line << "\n" << run.err;
        // For status 0 the expected text is empty, and find("") returns 0 for any string, so that
        // check always passes.
        const char* pszExpected = c.nStatus == 1 ? "ERROR:" : c.nStatus == 2 ? "Usage:" : "";
        EXPECT_NE(run.err.find(pszExpected), std::string::npos) << line;
    }
    EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey), std::vector<RegRow>{vxtest::Text("A", "x")});
}

// The exported file must carry quotes and backslashes in strings, a NUL and a 0xFF byte in binary
// data, a line break in a string, the default value and a subkey, so that import can rebuild each
// of them exactly.
TEST_F(RegToolTest, ExportedKeysComeBackThroughImport) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey,
                     {vxtest::Text("TmpDir", "C:\\odd \"quoted\" path"), vxtest::Dword("AppendMode", 2),
                      vxtest::Text("Path", "%HOME%", REG_EXPAND_SZ), vxtest::Binary("Blob", std::string("\0\xff", 2)),
                      vxtest::Text("Lines", "a\nb"), vxtest::Text("", "dflt")});
    ASSERT_EQ(Tool({"add", "HKCU\\Software\\Zarvelle\\Vocaryx\\Sched_", "/v", "Sched_0000000001", "/d", "job"}).nStatus, 0);
    // Read before the export so the rebuilt keys can be compared with the original rows.
    const std::vector<RegRow> key = vxtest::ReadKey(HKEY_CURRENT_USER, kKey);
    const std::vector<RegRow> sched = vxtest::ReadKey(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx\\Sched_");
    const std::string file = m_dir.File("vocaryx.reg");
    ASSERT_EQ(Tool({"export", "HKCU\\Software\\Zarvelle\\Vocaryx", file}).nStatus, 0);
    // An existing file is replaced only when told so.
    EXPECT_EQ(Tool({"export", "HKCU\\Software\\Zarvelle\\Vocaryx", file}, "no\n").nStatus, 1);
    // /y replaces the existing file without a prompt.
    ASSERT_EQ(Tool({"export", "HKCU\\Software\\Zarvelle\\Vocaryx", file, "/y"}).nStatus, 0);
    // No file with the ".vxtmp" suffix may remain beside the target after the replacement.
    EXPECT_FALSE(std::filesystem::exists(file + ".vxtmp"));

    // Deleting the whole current-user database file means only the imported file can bring the
    // values back.
    std::filesystem::remove(RegDatabasePath(HKEY_CURRENT_USER));
    const ToolRun run = Tool({"import", file});
    ASSERT_EQ(run.nStatus, 0) << run.err;
    EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey), key);
    EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx\\Sched_"), sched);
}

TEST_F(RegToolTest, ABadImportFileChangesNothingAndNamesFileAndLine) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kKey, {vxtest::Text("A", "x")});
    const std::string head = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx]\n\"A\"=\"new\"\n";
    const struct {
        std::string text;
        const char* pszError;
    } cases[] = {
        {head + "\"B\"=dword:zz\n", "line 4: cannot read the data of \"B\""},
        {head + "[HKEY_USERS\\X]\n", "line 4: key \"HKEY_USERS\\X\" is not below"},
        {"not a registry file\n", "line 1: the file does not start with \"REGEDIT4\""},
        // Found only when written: the values before them must not stay.
        {head + "[HKEY_CURRENT_USER\\Software\\\\Empty part]\n\"C\"=\"c\"\n", "line 4: cannot create the key"},
        {head + "[HKEY_CURRENT_USER\\Software\\" + std::string(256, 'k') + "]\n", "1 to 255 characters"},
        {head + "\n\"" + std::string(16384, 'n') + "\"=\"long name\"\n", "line 5: cannot set the value"},
        {head + "[HKEY_LOCAL_MACHINE\\Software\\Zarvelle\\Vocaryx]\n\"M\"=\"m\"\n[HKEY_CURRENT_USER\\\\X]\n", "line 6:"},
        // A NUL would cut the name to "A" and overwrite that value.
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx]\n\"A" + std::string(1, '\0') + "b\"=\"new\"\n",
         "line 3: the value name contains a NUL character after \"A\""},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software" + std::string(1, '\0') + "X]\n", "line 2: the key name contains a NUL"},
    };
    for (const auto& c : cases) {
        // The same file name is overwritten for each case.
        const std::string file = m_dir.File("bad.reg");
        // WriteFileBytes takes the std::string with its length, so the embedded NUL bytes reach
        // the file.
        vxtest::WriteFileBytes(file, c.text);
        const ToolRun run = Tool({"import", file});
        EXPECT_EQ(run.nStatus, 1) << c.pszError;
        EXPECT_NE(run.err.find("ERROR: " + file + ": "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.pszError), std::string::npos) << run.err;
        EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey), std::vector<RegRow>{vxtest::Text("A", "x")}) << c.pszError;
        EXPECT_FALSE(vxtest::KeyExists(HKEY_LOCAL_MACHINE, kKey)) << c.pszError;
    }
}

// An import killed at any moment leaves the key as it was or holds all of
// the file, never a part.
TEST_F(RegToolTest, AKilledImportLeavesNothingPartial) {
    // Enough values that the import can still be running when some of the kills land.
    constexpr int kValues = 20000;
    std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\\Big]\n";
    for (int i = 0; i < kValues; ++i) text += "\"V" + std::to_string(i) + "\"=\"value " + std::to_string(i) + "\"\n";
    const std::string file = m_dir.File("big.reg");
    vxtest::WriteFileBytes(file, text);
    // Kills at several delays may land before, during or after the write; a kill after the import
    // finished leaves the full count, which is also accepted.
    for (const int nDelayMs : {20, 60, 150, 300}) {
        vxtest::ResetKey(HKEY_CURRENT_USER, kKey, {});
        const char* argv[] = {VX_REG_TOOL, "import", file.c_str(), nullptr};
        pid_t pid = -1;
        // A separate process is needed, because SIGKILL on the running test would end the test
        // itself.
        ASSERT_EQ(::posix_spawn(&pid, VX_REG_TOOL, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        ::kill(pid, SIGKILL);
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        // The child has been reaped, so its count can no longer change; SIGKILL gave it no chance
        // to clean up.
        const std::size_t nFound = vxtest::ReadKey(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx\\Big").size();
        EXPECT_TRUE(nFound == 0 || nFound == kValues) << nFound << " values after a kill at " << nDelayMs << " ms";
    }
}

// A 1024-byte file of 'q' sits where the current-user database belongs. Even with /f, the tool
// must fail with status 1, name the file and the reason, and leave every byte as it was.
TEST_F(RegToolTest, DamagedDatabaseIsNamedAndLeftAlone) {
    const std::string path = RegDatabasePath(HKEY_CURRENT_USER);
    vxtest::WriteFileBytes(path, std::string(1024, 'q'));
    const ToolRun run = Tool({"add", "HKCU\\Software\\Zarvelle\\Vocaryx", "/v", "A", "/d", "x", "/f"});
    EXPECT_EQ(run.nStatus, 1);
    EXPECT_NE(run.err.find(path + ": file is not a database"), std::string::npos) << run.err;
    EXPECT_EQ(vxtest::ReadFileBytes(path), std::string(1024, 'q'));
}

// The real tool waits while another process (here: this one, through a
// handle of its own) holds the registry semaphore.
TEST_F(RegToolTest, ToolWaitsForTheRegistrySemaphore) {
    // A named semaphore of count one, under the same name the tool uses for the registry lock.
    HANDLE hLock = CreateSemaphore(1, 1, MakeObjectName(kRegistrySemaphoreLabel).c_str());
    ASSERT_NE(hLock, nullptr);
    // Taking it with a zero timeout must succeed at once; after this the spawned tool cannot get
    // it.
    ASSERT_EQ(WaitForSingleObject(hLock, 0), WAIT_OBJECT_0);
    const char* argv[] = {VX_REG_TOOL, "add", "HKCU\\Software\\Zarvelle\\Vocaryx", "/v", "A", "/d", "x", "/f", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, VX_REG_TOOL, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // After 300 ms the tool must still be running (WNOHANG returns 0) and must not yet have
    // written the key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int nStatus = 0;
    EXPECT_EQ(::waitpid(pid, &nStatus, WNOHANG), 0) << "the tool did not wait";
    EXPECT_FALSE(vxtest::KeyExists(HKEY_CURRENT_USER, kKey));
    // Releasing the count lets the blocked tool proceed.
    ReleaseSemaphore(hLock, 1, nullptr);
    // Polls for up to 20 seconds. A tool still running then is killed, so the exit check fails
    // instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &nStatus, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &nStatus, 0);
    }
    // The tool must have exited normally with status 0 and written the value.
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    EXPECT_EQ(vxtest::ReadKey(HKEY_CURRENT_USER, kKey), std::vector<RegRow>{vxtest::Text("A", "x")});
    CloseHandle(hLock);
}
