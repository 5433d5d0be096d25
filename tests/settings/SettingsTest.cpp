/*
 * Tests how CSettings loads and saves its rows through two CRegCache objects, one opened on the
 * local-machine root and one on the current-user root under the same product key. The fixture
 * gives each test a temporary directory, a fault-injection scope and fake message boxes. Boxes()
 * drains the shown box texts, so each call returns only the boxes shown since the previous call.
 * Most tests seed keys with vxtest::ResetKey, open the caches, then Load and Save. They check the
 * result with vxtest::ReadKey rather than through the caches.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/ErrorCodes.h"
#include "platform/base/FaultInjection.h"
#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"
#include "settings/Settings.h"
#include "shell/TextFormat.h"
#include "tests/settings/RegTestValues.h"
#include "tests/support/TempDir.h"

namespace {

using vxtest::RegRow;

class SettingsTest : public testing::Test {
protected:
    // The application's two caches, opened as at start-up.
    void OpenCaches() {
        m_machineKey.Open(HKEY_LOCAL_MACHINE, kProductKey, FALSE, FALSE);
        m_userKey.Open(HKEY_CURRENT_USER, kProductKey, FALSE, FALSE);
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Host().Boxes()) texts.push_back(box.text);
        m_boxes.Host().Clear();
        return texts;
    }

    // Members are destroyed in reverse order, so both caches go before the box capture, the fault
    // scope and the temporary directory.
    vxtest::TempDir m_dir;
    platform::ScopedFaults m_faults;
    ScopedFakeMessageBoxes m_boxes;
    CRegCache m_machineKey;
    CRegCache m_userKey;
};

}  // namespace

TEST_F(SettingsTest, FreshRegistryLoadsDefaultsAndSaveWritesThemAll) {
    OpenCaches();
    CSettings settings(m_machineKey, m_userKey);
    settings.Load();
    for (const CSettings::Row& row : CSettings::kRows) {
        // On an empty registry, Number rows load as "0" and every other row loads as an empty
        // text.
        EXPECT_EQ(settings.*row.pText, row.kind == CSettings::Kind::Number ? "0" : "") << row.pszName;
    }
    settings.strTmpDir = "/tmp";
    settings.strAppendMode = "2";
    settings.Save();
    EXPECT_TRUE(Boxes().empty());

    const std::vector<RegRow> machine = vxtest::ReadKey(HKEY_LOCAL_MACHINE, kProductKey);
    // The machine key ends up holding only RMPFileName, written as an empty text even though it
    // was never set.
    EXPECT_EQ(machine, std::vector<RegRow>{vxtest::Text("RMPFileName", "")});
    const std::vector<RegRow> user = vxtest::ReadKey(HKEY_CURRENT_USER, kProductKey);
    // The user key holds every row but one, and the loop below checks that none of them is a
    // machine row.
    ASSERT_EQ(user.size(), static_cast<std::size_t>(CSettings::kCount - 1));
    for (const RegRow& value : user) {
        const CSettings::Row* pRow = nullptr;
        for (const CSettings::Row& row : CSettings::kRows) {
            if (value.name == row.pszName) pRow = &row;
        }
        ASSERT_NE(pRow, nullptr) << value.name;
        EXPECT_FALSE(pRow->bMachine) << value.name;
        EXPECT_EQ(value.dwType, pRow->kind == CSettings::Kind::Number ? REG_DWORD : REG_SZ) << value.name;
    }
    // The text "2" of a Number row is stored as the DWORD 2, not as text.
    EXPECT_NE(std::find(user.begin(), user.end(), vxtest::Dword("AppendMode", 2)), user.end());
    EXPECT_NE(std::find(user.begin(), user.end(), vxtest::Text("TmpDir", "/tmp")), user.end());

    // Saving unchanged settings writes nothing.
    platform::InjectFault("RegCreateKeyEx", ERROR_ACCESS_DENIED, platform::FaultMode::Always);
    platform::InjectFault("RegSetValueEx", ERROR_ACCESS_DENIED, platform::FaultMode::Always);
    settings.Save();
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SettingsTest, ValueOfTheWrongKindIsReportedOnceAndReplacedAtTheNextSave) {
    // Each of the first three values has the wrong kind for its row: text for a Number,
    // REG_EXPAND_SZ for a plain text, a DWORD for a text. FullProgName is no settings row and must
    // survive the Save.
    vxtest::ResetKey(HKEY_CURRENT_USER, kProductKey,
                     {vxtest::Text("SysSounds", "1"), vxtest::Text("TmpDir", "/x", REG_EXPAND_SZ), vxtest::Dword("DefDir", 3),
                      vxtest::Text("FullProgName", "/usr/bin/vocaryx")});
    OpenCaches();
    CSettings settings(m_machineKey, m_userKey);
    settings.Load();
    // The boxes are expected in name order, DefDir, SysSounds, TmpDir, not in the order ResetKey
    // wrote the values.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "Invalid registry value format: key \"HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\", value \"DefDir\"",
                           "Invalid registry value format: key \"HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\", value \"SysSounds\"",
                           "Invalid registry value format: key \"HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\", value \"TmpDir\"",
                       }));
    // A value of the wrong kind loads as the row's default, as on a fresh registry.
    EXPECT_EQ(settings.strSysSounds, "0");
    EXPECT_EQ(settings.strTmpDir, "");
    EXPECT_EQ(settings.strDefDir, "");
    settings.Save();
    const std::vector<RegRow> user = vxtest::ReadKey(HKEY_CURRENT_USER, kProductKey);
    EXPECT_NE(std::find(user.begin(), user.end(), vxtest::Dword("SysSounds", 0)), user.end());
    EXPECT_NE(std::find(user.begin(), user.end(), vxtest::Text("TmpDir", "")), user.end());
    EXPECT_NE(std::find(user.begin(), user.end(), vxtest::Text("FullProgName", "/usr/bin/vocaryx")), user.end())
        << "other values of the key stay";
}

TEST_F(SettingsTest, NumberTextsAreSavedAsTheirLeadingNumber) {
    const struct {
        const char* pszText;
        DWORD dwSaved;
        const char* pszReadBack;
    } cases[] = {
        {"2", 2, "2"},           {"abc", 0, "0"},      {"12abc", 12, "12"},         {"  7", 7, "7"},
        {"\t+5x", 5, "5"},       {"", 0, "0"},         {"4 2", 4, "4"},             {"-1", 0xFFFFFFFFu, "4294967295"},
        {"4294967295", 0xFFFFFFFFu, "4294967295"},     {"99999999999", 0xFFFFFFFFu, "4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        // "-1" wraps to 0xFFFFFFFF, leading blanks, tabs and '+' are skipped, parsing stops at the
        // first non-digit, and "99999999999" saturates at 0xFFFFFFFF.
        EXPECT_EQ(LeadingNumber(c.pszText), c.dwSaved);
        // An empty row list leaves the user key missing, so each case starts from defaults.
        vxtest::ResetKey(HKEY_CURRENT_USER, kProductKey, {});
        OpenCaches();
        CSettings settings(m_machineKey, m_userKey);
        settings.Load();
        settings.strAutoStop = c.pszText;
        settings.Save();
        // Reloading the user cache makes the second CSettings load the stored DWORD, so "12abc"
        // reads back as "12".
        m_userKey.Reload();
        CSettings loaded(m_machineKey, m_userKey);
        loaded.Load();
        EXPECT_EQ(loaded.strAutoStop, c.pszReadBack);
    }
}

TEST_F(SettingsTest, TraceFileNameLivesInTheMachineKeyOnly) {
    vxtest::ResetKey(HKEY_CURRENT_USER, kProductKey, {vxtest::Text("RMPFileName", "user.txt")});
    vxtest::ResetKey(HKEY_LOCAL_MACHINE, kProductKey, {vxtest::Text("RMPFileName", "machine.txt")});
    OpenCaches();
    CSettings settings(m_machineKey, m_userKey);
    settings.Load();
    // Only the machine key's RMPFileName is loaded; the user key's copy is ignored.
    EXPECT_EQ(settings.strRMPFileName, "machine.txt");
    settings.strRMPFileName = "new.txt";
    settings.Save();
    EXPECT_EQ(vxtest::ReadKey(HKEY_LOCAL_MACHINE, kProductKey), std::vector<RegRow>{vxtest::Text("RMPFileName", "new.txt")});
    const std::vector<RegRow> user = vxtest::ReadKey(HKEY_CURRENT_USER, kProductKey);
    // Saving leaves the user key's own RMPFileName as it was.
    EXPECT_NE(std::find(user.begin(), user.end(), vxtest::Text("RMPFileName", "user.txt")), user.end());
}

TEST_F(SettingsTest, UnwritableMachineKeyIsReportedAtEverySaveWhileTheUserKeyIsWritten) {
    OpenCaches();
    CSettings settings(m_machineKey, m_userKey);
    settings.Load();
    settings.strRMPFileName = "trace.txt";
    for (int nSave = 0; nSave < 2; ++nSave) {
        settings.strAppendMode = std::to_string(nSave + 1);
        // Injected again before each Save. Since the user key is still written, only the first
        // RegCreateKeyEx fails.
        platform::InjectFault("RegCreateKeyEx", ERROR_ACCESS_DENIED);  // the machine key comes first
        settings.Save();
        const std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("\"RegCreateKeyEx(HKEY_LOCAL_MACHINE\\Software\\Zarvelle\\Vocaryx)\""), std::string::npos);
        const std::vector<RegRow> user = vxtest::ReadKey(HKEY_CURRENT_USER, kProductKey);
        EXPECT_NE(std::find(user.begin(), user.end(), vxtest::Dword("AppendMode", nSave + 1)), user.end());
    }
    // The failed write keeps the new text, and the next successful Save writes it to the machine
    // key.
    EXPECT_EQ(settings.strRMPFileName, "trace.txt");
    settings.Save();
    EXPECT_EQ(vxtest::ReadKey(HKEY_LOCAL_MACHINE, kProductKey), std::vector<RegRow>{vxtest::Text("RMPFileName", "trace.txt")});
}

TEST_F(SettingsTest, AssignmentCopiesEveryTextAndFindGoesByName) {
    // Neither object is loaded; only assignment and Find are exercised.
    CSettings a(m_machineKey, m_userKey);
    CSettings b(m_machineKey, m_userKey);
    int n = 0;
    // Each row gets a distinct text, such as "v0" and "v1", so a member copied to the wrong place
    // would show.
    for (const CSettings::Row& row : CSettings::kRows) a.*row.pText = "v" + std::to_string(n++);
    b = a;
    for (const CSettings::Row& row : CSettings::kRows) {
        EXPECT_EQ(b.*row.pText, a.*row.pText) << row.pszName;
        ASSERT_NE(b.Find(row.pszName), nullptr);
        // Find returns the address of the member in the object it is called on, by exact name.
        EXPECT_EQ(b.Find(row.pszName), &(b.*row.pText));
    }
    EXPECT_EQ(b.Find("FullProgName"), nullptr);
    // Names are matched case-sensitively, and a value name that is no row gives nullptr.
    EXPECT_EQ(b.Find("tmpdir"), nullptr);
}

TEST(SettingsStepTest, ParseStepReadsDigitsDecimalsAndMinutes) {
    const struct {
        const char* pszText;
        double dSeconds;
    } cases[] = {
        {"", 0},      {"5", 5},      {"0.1", 0.1},   {"0.1s", 0.1},     {"15s", 15},     {"1.5", 1.5},
        {"2m", 120},  {"0.5m", 30},  {"0.25", 0.25}, {"1.2.3", 1.23},   {"M1", 1},       {"x9y", 9},
    };
    // Digits form the number, only the first dot counts ("1.2.3" gives 1.23), and other characters
    // are skipped ("x9y" gives 9). A lowercase m makes minutes ("0.5m" gives 30), while "M1" stays
    // 1.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(CSettings::ParseStep(c.pszText), c.dSeconds) << c.pszText;
}
