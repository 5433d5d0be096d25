// The debugging trace's writer and the check of a trace file name: the
// number and time texts, CR LF lines and the cut at 2,000 bytes, the file's
// permissions, and that only a file the check made is ever removed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "shell/TraceWriter.h"
#include "tests/support/TempDir.h"

namespace vxtest {
namespace {

TEST(TraceWriterTest, NumbersAndTicks) {
    struct Case {
        DWORD dwValue;
        const char* pszText;
    };
    const Case hex[] = {{0, "0"},
                        {0xFFFFFFFFu, "-1"},
                        {static_cast<DWORD>(-256), "-100"},
                        {static_cast<DWORD>(-257), "FFFFFEFF"},
                        {0x202, "202"},
                        {2000000, "1E8480"}};
    for (const Case& c : hex) EXPECT_EQ(CTraceWriter::HexText(c.dwValue), c.pszText) << c.dwValue;
    // Minutes modulo 60, seconds, milliseconds.
    EXPECT_EQ(CTraceWriter::TickText(2 * 60000 + 3456), "02.03.456");
    EXPECT_EQ(CTraceWriter::TickText(61 * 60000 + 59999), "01.59.999");
    EXPECT_EQ(CTraceWriter::TickText(0), "00.00.000");
}

TEST(TraceWriterTest, LinesEndInCrLfAndALongFlushIsCut) {
    EXPECT_EQ(CTraceWriter::Encode("\na\nb"), "\r\na\r\nb");
    const std::string cut = CTraceWriter::Encode(std::string(1990, 'x') + std::string(20, '\n'));
    ASSERT_EQ(cut.size(), CTraceWriter::kMaxText);
    EXPECT_EQ(cut.substr(cut.size() - 5), "...\r\n");
}

TEST(TraceWriterTest, AppendsWithNormalPermissionsAndWritesNothingWithoutAFile) {
    TempDir dir;
    const std::string path = dir.File("trace.txt");
    CTraceWriter none;
    none.Text("lost");
    none.Flush();
    EXPECT_FALSE(std::filesystem::exists(path));

    const mode_t old = ::umask(022);
    CTraceWriter writer;
    writer.SetFile(path);
    writer.Hex("\nI=", 1);
    writer.Flush();
    writer.Text("\nsecond");
    writer.Flush();
    ::umask(old);
    EXPECT_EQ(vxtest::ReadFileBytes(path), "\r\nI=1\r\nsecond");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the trace file must not be writable by every account";
}

TEST(TraceWriterTest, CheckRemovesOnlyAnEmptyFileItMade) {
    TempDir dir;
    const std::string made = dir.File("made.txt");
    const std::string had = dir.File("had.txt");
    std::ofstream(had).flush();  // the user's own file, empty
    TraceFileCheck state;
    std::string errorText;

    ASSERT_TRUE(CheckTraceFile(made, state, errorText)) << errorText;
    EXPECT_TRUE(state.bCreated);
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_TRUE(CheckTraceFile(made, state, errorText)) << "a name that passed passes again";
    // Another name: the empty file the check made goes.
    ASSERT_TRUE(CheckTraceFile(had, state, errorText)) << errorText;
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_FALSE(state.bCreated);
    // Cancelled: the user's empty file stays.
    DeleteIfEmpty(state.testFile, state.bCreated);
    EXPECT_TRUE(std::filesystem::exists(had));

    EXPECT_FALSE(CheckTraceFile(dir.File("no/such/dir/trace.txt"), state, errorText));
    EXPECT_NE(errorText.find("Unable to create debugging trace file"), std::string::npos) << errorText;
}

}  // namespace
}  // namespace vxtest
