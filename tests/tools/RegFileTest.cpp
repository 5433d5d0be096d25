/*
 * Tests the registry text file format of the reg tool. Keys holding each kind of value must
 * survive WriteRegFile then ParseRegFile byte for byte. The parser must take comments, continued
 * hex lines, deletions, a byte-order mark and CRLF line ends. Broken files must be refused with a
 * message that starts with the line number at fault.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "tools/reg/RegFile.h"

namespace {

// A value that is set rather than deleted, with its data as raw bytes.
RegFileValue Value(const std::string& name, DWORD dwType, const std::string& data) { return RegFileValue{name, false, dwType, data}; }

}  // namespace

TEST(RegFileTest, EveryKindWritesAndReadsBackByteForByte) {
    // The data cover quotes and backslashes, the unnamed default, an embedded newline, strings
    // with and without a trailing NUL, a one-byte DWORD, empty binary, an unnamed type 11, and a
    // key with no values.
    const std::vector<RegFileKey> keys = {
        {"HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx",
         {
             Value("TmpDir", REG_SZ, std::string("/tmp/a \"b\" \\c") + '\0'),
             Value("", REG_SZ, std::string("default\0", 8)),
             Value("Multi line", REG_SZ, std::string("a\nb\0", 4)),
             Value("NoNul", REG_SZ, "abc"),
             Value("Path", REG_EXPAND_SZ, std::string("%HOME%\0", 7)),
             Value("AppendMode", REG_DWORD, std::string("\x2a\0\0\x80", 4)),
             Value("ShortDword", REG_DWORD, std::string("\x01", 1)),
             Value("Blob", REG_BINARY, std::string("\x00\xff\x10", 3)),
             Value("Empty", REG_BINARY, ""),
             Value("Kind11", 11, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)),
         }},
        {"HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\\Log_", {Value("LastNumb", REG_DWORD, std::string("\x07\0\0\0", 4))}},
        {"HKEY_LOCAL_MACHINE\\Software\\Zarvelle\\Vocaryx", {}},
    };
    const std::string text = WriteRegFile(keys);
    // The header is REGEDIT4 followed by an empty line.
    EXPECT_EQ(text.substr(0, 10), "REGEDIT4\n\n");
    // Quotes and backslashes are escaped with a backslash, and the trailing NUL does not appear in
    // the quoted text.
    EXPECT_NE(text.find("\"TmpDir\"=\"/tmp/a \\\"b\\\" \\\\c\"\n"), std::string::npos) << text;
    // The empty value name is written as @.
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos) << text;
    // DWORD data bytes are read little-endian: 2a 00 00 80 becomes 8000002a.
    EXPECT_NE(text.find("\"AppendMode\"=dword:8000002a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Blob\"=hex:00,ff,10\n"), std::string::npos) << text;
    // An expand string is written as hex(2) bytes that include its trailing NUL.
    EXPECT_NE(text.find("\"Path\"=hex(2):25,48,4f,4d,45,25,00\n"), std::string::npos) << text;
    std::vector<RegFileKey> parsed;
    std::string why;
    ASSERT_TRUE(ParseRegFile(text, &parsed, &why)) << why;
    ASSERT_EQ(parsed.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(parsed[i].path, keys[i].path);
        // Values compare by name, type and data, so every byte, including a missing NUL or a short
        // DWORD, must come back unchanged.
        EXPECT_EQ(parsed[i].values, keys[i].values) << keys[i].path;
    }
}

TEST(RegFileTest, ReadsContinuedHexCommentsDeletionsAndWindowsLineEnds) {
    // The text starts with a UTF-8 byte-order mark, uses CRLF ends and continues a hex list with a
    // trailing backslash.
    const std::string text =
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_CURRENT_USER\\Software\\X]\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"Gone\"=-\r\n"
        "\"N\"=dword:2A\r\n";
    std::vector<RegFileKey> keys;
    std::string why;
    ASSERT_TRUE(ParseRegFile(text, &keys, &why)) << why;
    ASSERT_EQ(keys.size(), 1u);
    // The deleted value "Gone" counts as one of the three entries, in file order.
    ASSERT_EQ(keys[0].values.size(), 3u);
    EXPECT_EQ(keys[0].values[0], Value("Blob", REG_BINARY, "\x01\x02\x03\x04"));
    EXPECT_TRUE(keys[0].values[1].bDelete);
    // Upper-case hex after dword: is accepted and stored as four little-endian bytes.
    EXPECT_EQ(keys[0].values[2], Value("N", REG_DWORD, std::string("\x2a\0\0\0", 4)));
}

TEST(RegFileTest, BrokenFilesAreRefusedWithTheLine) {
    const struct {
        const char* pszText;
        const char* pszWhy;
    } cases[] = {
        {"", "line 0: the file does not start with \"REGEDIT4\""},
        {"REGEDIT5\n", "line 1: the file does not start"},
        {"REGEDIT4\n\"A\"=\"x\"\n", "line 2: a value before the first key"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X\n", "line 2: a key line must end"},
        {"REGEDIT4\n[-HKEY_CURRENT_USER\\X]\n", "line 2: deleting keys is not supported"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"A=\"x\"\n", "line 3: expected \"=\""},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"A\"=\"x\n", "line 3: cannot read the data of \"A\""},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"A\"=dword:123456789\n", "line 3: cannot read"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"A\"=dword:xyz\n", "line 3: cannot read"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"A\"=hex:1,2\n", "line 3: cannot read"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"A\"=hex:01,\n", "line 3: cannot read"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"A\"=hex:01,\\\n", "line 3: the file ends inside a value"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"A\"=hex():01\n", "line 3: cannot read"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\nA=1\n", "line 3: expected a key, a value or a comment"},
    };
    for (const auto& c : cases) {
        std::vector<RegFileKey> keys;
        std::string why;
        EXPECT_FALSE(ParseRegFile(c.pszText, &keys, &why)) << c.pszText;
        // rfind from position 0 can only match at index 0, so this checks that why begins with
        // pszWhy.
        EXPECT_EQ(why.rfind(c.pszWhy, 0), 0u) << c.pszText << " gave " << why;
    }
}
