// The sound card's recording lines on the fake mixer: which mixer and which
// lines the search finds on each kind of card, reading and setting the
// card's selection, and the failures with the texts they are reported with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/MixerLines.h"
#include "audio/RecordingLines.h"
#include "platform/audio/testing/FakeMixer.h"
#include "platform/base/FaultInjection.h"
#include "tests/support/FakeMessageBoxHost.h"

namespace vxtest {
namespace {

using platform::CFakeMixer;
using platform::MixerControlDesc;
using platform::MixerDesc;

// ID of the list control on a ListMixer card.
constexpr DWORD kListID = 1;
// ID of the first source's mute switch; the tests address source i's switch as kFirstMuteID + i
// (100, 101, 102).
constexpr DWORD kFirstMuteID = 100;

std::vector<std::string> Numbered(const std::string& strStem, int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back(strStem + " " + std::to_string(i));
    return names;
}

// Drops the last destination of a one-source list card; this is the card the search cases call "no
// destination 1".
MixerDesc PlaybackOnly() {
    MixerDesc desc = CFakeMixer::ListMixer("Playback only", {"Mic"}, false);
    desc.destinations.pop_back();
    return desc;
}

// A mute card whose sources all have a mute switch.
MixerDesc MuteCard(const std::vector<std::string>& lines) {
    // Every source is given a mute switch.
    std::vector<std::pair<std::string, bool>> switches;
    for (const std::string& s : lines) switches.emplace_back(s, true);
    return CFakeMixer::MuteMixer("Mute card", switches);
}

// Builds a list control with nItems items, item i named "Item i" with its ID from
// MixerSourceLineID(1, i). The type and flags come from the caller, so the flag rules can be tried
// one at a time.
MixerControlDesc List(DWORD dwID, DWORD dwType, DWORD fdwControl, int nItems) {
    MixerControlDesc control;
    control.dwControlID = dwID;
    control.dwControlType = dwType;
    control.fdwControl = fdwControl;
    for (int i = 0; i < nItems; ++i) {
        control.items.push_back({platform::MixerSourceLineID(1, static_cast<DWORD>(i)), "Item " + std::to_string(i)});
    }
    return control;
}

// Flags({0, 2}) sets entries 0 and 2 to 1 and leaves every other entry 0.
MixerSelection Flags(std::initializer_list<int> lines) {
    MixerSelection flags{};
    for (const int i : lines) flags[i] = 1;
    return flags;
}

// OneHot(12, 11) is twelve values with only the last one 1, as a single-choice list holds them.
std::vector<DWORD> OneHot(std::size_t n, std::size_t i) {
    std::vector<DWORD> values(n, 0);
    values[i] = 1;
    return values;
}

// Each test starts with m_fake installed as the mixer backend. Cases that build their own fake
// install it over this one, and the destructor removes whichever backend is installed.
class MixerLinesTest : public ::testing::Test {
protected:
    MixerLinesTest() { platform::SetMixerBackend(&m_fake); }
    ~MixerLinesTest() override { platform::SetMixerBackend(nullptr); }

    void AddCards(const std::vector<MixerDesc>& cards) {
        for (const MixerDesc& card : cards) m_fake.AddMixer(card);
    }
    std::vector<std::string> Boxes() {
        std::vector<std::string> texts;
        for (const auto& box : m_boxes.Host().Boxes()) texts.push_back(box.text);
        return texts;
    }
    // Exactly one report, of that code and call.
    void ExpectOneReport(MMRESULT nCode, const std::string& strCall) {
        const std::vector<std::string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string strExpected = "error " + std::to_string(nCode) + " in the \"" + strCall + "\" function";
        EXPECT_NE(boxes[0].find(strExpected), std::string::npos) << boxes[0];
    }

    platform::ScopedFaults m_faults;
    ScopedFakeMessageBoxes m_boxes;
    CFakeMixer m_fake;
    CMixerLines m_lines;
};

TEST_F(MixerLinesTest, Search_FindsTheFirstMixerWithLinesAndItsMethod) {
    MixerDesc both = MuteCard({"Mic", "Line"});
    // A mute card whose destination also carries a list control, so the case "a list before mute
    // switches" shows the list winning, with its items as the names.
    both.destinations[1].line.controls.push_back(List(kListID, MIXERCONTROL_CONTROLTYPE_MIXER, 3, 2));
    MixerDesc flagRules = CFakeMixer::ListMixer("Flags", {"Mic", "Line", "CD"}, false);
    // A multiple-choice list needs the multiple bit and items; a list
    // without the uniform bit is no list at all.
    flagRules.destinations[1].line.controls = {
        List(7, MIXERCONTROL_CONTROLTYPE_MIXER, MIXERCONTROL_CONTROLF_UNIFORM, 3),
        List(8, MIXERCONTROL_CONTROLTYPE_MIXER, 3, 0),
        List(9, MIXERCONTROL_CONTROLTYPE_MUX, MIXERCONTROL_CONTROLF_MULTIPLE, 3),
        List(10, MIXERCONTROL_CONTROLTYPE_MUX, 3, 3),
    };
    std::vector<std::pair<std::string, bool>> sparse;
    // Thirteen sources, with 2 and 5 lacking a switch. Only sources with a switch become lines and
    // the count stops at ten, so Src 13 is left out: 1, 3, 4, 6 through 12.
    for (int i = 1; i <= 13; ++i) sparse.emplace_back("Src " + std::to_string(i), i != 2 && i != 5);
    struct Case {
        const char* pszWhat;
        std::vector<MixerDesc> cards;
        UINT nMixer;
        int nMethod;
        BOOL bMulti;
        std::vector<std::string> names;
    };
    // nMixer is the index of the mixer whose lines were found. A 12-item list gives only the first
    // ten names, the same cap as on the sparse mute card.
    const std::vector<Case> cases = {
        {"no mixer", {}, 0, kMixerMethodNone, 0, {}},
        // One mixer per card here: a lone card still offers its lines.
        {"a single card", {CFakeMixer::ListMixer("Card", {"Mic", "Line", "CD"}, false)}, 0, kMixerMethodList, 0,
         {"Mic", "Line", "CD"}},
        {"no destination 1, then the next mixer",
         {PlaybackOnly(), CFakeMixer::ListMixer("Card", {"Mic", "Line"}, true)}, 1, kMixerMethodList, 1,
         {"Mic", "Line"}},
        {"sources without switches, then the next mixer",
         {CFakeMixer::MuteMixer("None", {{"Mic", false}, {"Line", false}}), MuteCard({"Mic", "CD"})}, 1,
         kMixerMethodMute, 1, {"Mic", "CD"}},
        {"single-choice list of 12", {CFakeMixer::ListMixer("Card", Numbered("Line", 12), false)}, 0,
         kMixerMethodList, 0, Numbered("Line", 10)},
        {"mute switches on some sources", {CFakeMixer::MuteMixer("Card", sparse)}, 0, kMixerMethodMute, 1,
         {"Src 1", "Src 3", "Src 4", "Src 6", "Src 7", "Src 8", "Src 9", "Src 10", "Src 11", "Src 12"}},
        {"a list before mute switches", {both}, 0, kMixerMethodList, 1, {"Item 0", "Item 1"}},
        {"the flag rules of the list", {flagRules}, 0, kMixerMethodList, 0, {"Item 0", "Item 1", "Item 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // A fresh fake and CMixerLines per case, so no card or found line carries over between
        // cases.
        CFakeMixer fake;
        for (const MixerDesc& card : c.cards) fake.AddMixer(card);
        platform::SetMixerBackend(&fake);
        CMixerLines lines;
        lines.FindRecordingLines();
        EXPECT_EQ(lines.nLines, static_cast<int>(c.names.size()));
        // strName is compared only over its first nLines entries; the rest are not checked.
        EXPECT_EQ(std::vector<std::string>(lines.strName.begin(), lines.strName.begin() + lines.nLines), c.names);
        EXPECT_EQ(lines.nMethod, c.nMethod);
        // With no lines found, nMixer and bMulti are not checked, but nMethod and nDest are.
        if (lines.nLines > 0) {
            EXPECT_EQ(lines.nMixer, c.nMixer);
            EXPECT_EQ(lines.bMulti, c.bMulti);
        }
        // nDest is 1 in every case, including the one with no mixer at all.
        EXPECT_EQ(lines.nDest, 1u);
        // None of these cards makes the search fail, so no box may appear.
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(MixerLinesTest, Search_NamesComeFromTheItemsTheirLinesAndTheDestination) {
    MixerDesc card = CFakeMixer::ListMixer("Card", {"Microphone input", "Line"}, false);
    // A 70-character item name is kept to 63 characters.
    card.destinations[1].line.controls[0].items[0].strName = std::string(70, 'n');
    // A device name longer than 31 characters is kept to its first 31, which end in a space.
    card.destinations[1].sources[1].strTargetName = "Line device with a name longer than 31";
    AddCards({card});
    m_lines.FindRecordingLines();
    ASSERT_EQ(m_lines.nLines, 2);
    EXPECT_EQ(m_lines.strName[0], std::string(63, 'n'));
    // Short names are cut to 15 characters: "Microphone input" loses its last letter.
    EXPECT_EQ(m_lines.strShort[0], "Microphone inpu");
    EXPECT_EQ(m_lines.strDevice[0], "");
    EXPECT_EQ(m_lines.strName[1], "Line");
    EXPECT_EQ(m_lines.strDevice[1], "Line device with a name longer ");
    // The entry at kMixerDestIndex holds the destination's own names, apart from the lines.
    EXPECT_EQ(m_lines.strShort[kMixerDestIndex], "Recording");
    EXPECT_EQ(m_lines.strName[kMixerDestIndex], "Recording Control");
    EXPECT_EQ(m_lines.strDevice[kMixerDestIndex], "Fake Microphone");

    // What the recording-parameters dialog is given.
    const RecordingLineNames names = m_lines.Names();
    // Names() copies the lines with the same indexes as strName, so strLine[1] is "Line", and an
    // index past the last line is empty.
    EXPECT_EQ(names.nLines, 2);
    EXPECT_EQ(names.bMulti, 0);
    EXPECT_EQ(names.strDest, "Recording Control");
    EXPECT_EQ(names.strDestDevice, "Fake Microphone");
    EXPECT_EQ(names.strLine[1], "Line");
    EXPECT_EQ(names.strDevice[1], "Line device with a name longer ");
    EXPECT_EQ(names.strLine[2], "");
}

// Only the first ten items are lines, so item 12 being chosen reads as no flags. The item actually
// read is still what the saved selection brings back.
TEST_F(MixerLinesTest, SingleChoiceList_AChosenLineReplacesAChoiceBeyondTheTenth) {
    AddCards({CFakeMixer::ListMixer("Card", Numbered("Line", 12), false)});
    m_lines.FindRecordingLines();
    m_fake.SetValuesForTest(0, kListID, OneHot(12, 11));
    MixerSelection saved{};
    ASSERT_TRUE(m_lines.GetSelection(saved));
    EXPECT_EQ(saved, MixerSelection{});
    // The card takes one item only, so the twelfth gives way to line C.
    ASSERT_TRUE(m_lines.SetSelection(Flags({2})));
    EXPECT_EQ(m_fake.Values(0, kListID), OneHot(12, 2));
    // Putting the saved selection back chooses the twelfth item again.
    ASSERT_TRUE(m_lines.SetSelection(saved));
    EXPECT_EQ(m_fake.Values(0, kListID), OneHot(12, 11));
    EXPECT_TRUE(Boxes().empty());
}

// A multiple-choice list reads its first ten items as flags. On a write, items 10 and 11 get the
// values from the last read (1 and 0), not what the card holds now.
TEST_F(MixerLinesTest, MultipleChoiceList_ItemsBeyondTheTenthKeepTheirLastReadValues) {
    AddCards({CFakeMixer::ListMixer("Card", Numbered("Line", 12), true)});
    m_lines.FindRecordingLines();
    m_fake.SetValuesForTest(0, kListID, {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0});
    MixerSelection flags{};
    ASSERT_TRUE(m_lines.GetSelection(flags));
    // Items 1 and 9 are within the first ten and become flags; items 10 and 11 do not.
    EXPECT_EQ(flags, Flags({1, 9}));
    // Changed behind our back after the read: the write brings back the
    // values last read.
    m_fake.SetValuesForTest(0, kListID, std::vector<DWORD>(12, 1));
    ASSERT_TRUE(m_lines.SetSelection(Flags({0, 3})));
    // The first ten follow the new flags; the last two are 1 and 0 from the read, although the
    // card held 1 for all twelve.
    EXPECT_EQ(m_fake.Values(0, kListID), (std::vector<DWORD>{1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}));
}

// On a mute card a chosen line gets 0 (unmuted) and any other line gets 1 (muted).
TEST_F(MixerLinesTest, MuteCard_ChosenLinesAreUnmutedAndTheRestMuted) {
    AddCards({MuteCard(Numbered("Src", 4))});
    m_lines.FindRecordingLines();
    ASSERT_EQ(m_lines.nLines, 4);
    m_fake.SetValuesForTest(0, kFirstMuteID + 2, {1});
    // Flag 7 is past the four lines and changes nothing.
    ASSERT_TRUE(m_lines.SetSelection(Flags({0, 2, 3, 7})));  // flag 7 is beyond the lines
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID), std::vector<DWORD>{0});
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID + 1), std::vector<DWORD>{1});
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID + 2), std::vector<DWORD>{0});
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID + 3), std::vector<DWORD>{0});
    MixerSelection flags = Flags({5});
    ASSERT_TRUE(m_lines.GetSelection(flags));
    EXPECT_EQ(flags, Flags({0, 2, 3}));
}

// For each kind of card, writing back what was just read leaves every value as it was. Writes() >
// 0 shows the values were actually written, not skipped.
TEST_F(MixerLinesTest, ReadThenSet_LeavesEveryKindOfCardUnchanged) {
    struct Case {
        const char* pszWhat;
        MixerDesc card;
        std::vector<std::pair<DWORD, std::vector<DWORD>>> values;
    };
    const std::vector<Case> cases = {
        {"single-choice list", CFakeMixer::ListMixer("Card", Numbered("Line", 12), false), {{kListID, OneHot(12, 4)}}},
        {"multiple-choice list",
         CFakeMixer::ListMixer("Card", Numbered("Line", 12), true),
         {{kListID, {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}}}},
        {"mute switches", MuteCard(Numbered("Src", 3)), {{100, {1}}, {101, {0}}, {102, {1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CFakeMixer fake;
        fake.AddMixer(c.card);
        for (const auto& [dwID, values] : c.values) fake.SetValuesForTest(0, dwID, values);
        platform::SetMixerBackend(&fake);
        CMixerLines lines;
        lines.FindRecordingLines();
        MixerSelection flags{};
        ASSERT_TRUE(lines.GetSelection(flags));
        ASSERT_TRUE(lines.SetSelection(flags));
        EXPECT_GT(fake.Writes(), 0);
        for (const auto& [dwID, values] : c.values) EXPECT_EQ(fake.Values(0, dwID), values);
    }
}

// With no lines, GetSelection returns true and leaves the flags as given, and SetSelection returns
// true without writing to the card.
TEST_F(MixerLinesTest, NoLines_SelectionCallsTouchNothing) {
    AddCards({PlaybackOnly()});
    m_lines.FindRecordingLines();
    EXPECT_EQ(m_lines.nLines, 0);
    MixerSelection flags = Flags({1});
    EXPECT_TRUE(m_lines.GetSelection(flags));
    EXPECT_EQ(flags, Flags({1}));
    EXPECT_TRUE(m_lines.SetSelection(Flags({0})));
    EXPECT_EQ(m_fake.Writes(), 0);
}

// Every failure of the search is reported with its call and arguments, and
// the search goes on with the next mixer.
TEST_F(MixerLinesTest, SearchFailures_AreReportedAndTheNextMixerIsTried) {
    struct Case {
        MixerDesc card;
        const char* pszCall;
        unsigned nSkip;
        const char* pszText;
    };
    // The same first card is used for several calls, each failing in turn.
    const MixerDesc list = CFakeMixer::ListMixer("Card", {"Mic", "Line", "CD"}, false);
    const MixerDesc mute = MuteCard({"Mic", "Line", "CD"});
    const std::vector<Case> cases = {
        {list, "mixerGetDevCaps", 0, "mixerGetDevCaps(0,...)"},
        {list, "mixerGetLineInfo", 0, "mixerGetLineInfo(0,[1],..._DESTINATION)"},
        {list, "mixerGetLineControls", 0, "mixerGetLineControls(0,[FFFF0001x],..._ALL)"},
        {list, "mixerGetControlDetails", 0, "mixerGetControlDetails(0,[1x],..._LISTTEXT)"},
        {list, "mixerGetLineInfo", 2, "mixerGetLineInfo(0,[00010001x],..._LINEID)"},
        {mute, "mixerGetLineInfo", 2, "mixerGetLineInfo(0,[1,1],..._SOURCE)"},
        {mute, "mixerGetLineControls", 1, "mixerGetLineControls(0,[00010001x],..._ALL)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        m_boxes.Host().Clear();
        CFakeMixer fake;
        fake.AddMixer(c.card);
        // Behind each failing card sits a good multiple-choice card, so a search that goes on
        // after the report finds it at index 1.
        fake.AddMixer(CFakeMixer::ListMixer("Second", {"Aux", "Phone"}, true));
        platform::SetMixerBackend(&fake);
        // The fault is injected once, with the case's nSkip, so a single call of that name fails
        // during the search.
        platform::InjectFault(c.pszCall, MMSYSERR_NODRIVER, platform::FaultMode::Once, c.nSkip);
        CMixerLines lines;
        lines.FindRecordingLines();
        // Exactly one box must appear, naming the call and its arguments as the case's text gives
        // them.
        ExpectOneReport(MMSYSERR_NODRIVER, c.pszText);
        EXPECT_EQ(lines.nMixer, 1u);
        EXPECT_EQ(std::vector<std::string>(lines.strName.begin(), lines.strName.begin() + lines.nLines),
                  (std::vector<std::string>{"Aux", "Phone"}));
    }
}

// A read or write of the selection that fails returns false with one box and stops there. Writes
// made before the failure stay on the card.
TEST_F(MixerLinesTest, SelectionFailures_AreReportedAndEndTheOperation) {
    struct Case {
        bool bMute;
        const char* pszCall;
        unsigned nSkip;
        const char* pszText;
        // On the mute card, a write that fails on a later switch leaves the one earlier switch
        // write in place.
        int nWrites;  // that reached the card
    };
    const std::vector<Case> cases = {
        {false, "mixerGetControlDetails", 0, "mixerGetControlDetails(0,[1x],..._VALUE)", 0},
        {false, "mixerSetControlDetails", 0, "mixerSetControlDetails(0,[1x],..._VALUE)", 0},
        {true, "mixerGetControlDetails", 1, "mixerGetControlDetails(0,[65x],..._VALUE)", 0},
        {true, "mixerSetControlDetails", 1, "mixerSetControlDetails(0,[65x],..._VALUE)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszText);
        m_boxes.Host().Clear();
        CFakeMixer fake;
        fake.AddMixer(c.bMute ? MuteCard({"Mic", "Line", "CD"}) : CFakeMixer::ListMixer("Card", {"Mic", "Line"}, true));
        platform::SetMixerBackend(&fake);
        CMixerLines lines;
        lines.FindRecordingLines();
        // The fault is injected after FindRecordingLines, so only the selection call meets it.
        platform::InjectFault(c.pszCall, static_cast<int>(MIXERR_INVALCONTROL), platform::FaultMode::Once, c.nSkip);
        MixerSelection flags = Flags({0});
        // The failing call's name picks the operation: a read failure is tested through
        // GetSelection, a write failure through SetSelection.
        const bool bOk = std::string(c.pszCall) == "mixerGetControlDetails" ? lines.GetSelection(flags)
                                                                             : lines.SetSelection(flags);
        EXPECT_FALSE(bOk);
        ExpectOneReport(MIXERR_INVALCONTROL, c.pszText);
        EXPECT_EQ(fake.Writes(), c.nWrites);
    }
}

// The engine's side: the saved selection comes back; a selection that could
// not be read is not changed, since it could not be put back.
TEST_F(MixerLinesTest, RecordingLines_SwitchAndRestore_OrLeaveTheCardAloneWhenUnreadable) {
    AddCards({MuteCard({"Mic", "Line", "CD"})});
    CRecordingLines recording;
    recording.Mixer().FindRecordingLines();
    // Line is muted, so Mic and CD start as the card's own selection.
    m_fake.SetValuesForTest(0, kFirstMuteID + 1, {1});  // Mic and CD on
    RcdSrcParams params{};
    params.bLine[1] = 1;
    ASSERT_TRUE(recording.SelectLines(params));
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID), std::vector<DWORD>{1});
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID + 1), std::vector<DWORD>{0});
    // RestoreLines writes the saved selection back: Mic and CD unmuted, Line muted again.
    recording.RestoreLines();
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID), std::vector<DWORD>{0});
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID + 1), std::vector<DWORD>{1});
    EXPECT_EQ(m_fake.Values(0, kFirstMuteID + 2), std::vector<DWORD>{0});

    const int nWrites = m_fake.Writes();
    // A read failure inside SelectLines: since the selection cannot be saved, nothing may be
    // written.
    platform::InjectFault("mixerGetControlDetails", MMSYSERR_NODRIVER, platform::FaultMode::Once, 2);
    // SelectLines returns false, with no write to the card and one box.
    EXPECT_FALSE(recording.SelectLines(params));
    EXPECT_EQ(m_fake.Writes(), nWrites);
    EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace vxtest
