/*
 * Drives the recording-source parameters dialog with parsed parameter texts and simulated clicks,
 * then checks which controls end up enabled and what the parameters read as after OK. Each case
 * parses a start text into a CRcdSrcParmHolder, builds the dialog from the holder's parameters and
 * a made-up set of mixer line names, and applies its actions in order. It then compares the
 * enabled controls as one text and writes OnOk's result back through the holder only when OK is
 * accepted. Two further tests check the captions and visibility that the line names drive, and the
 * speed list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/RcdSrcParmHolder.h"
#include "ui/RcdSrcParmDlg.h"

namespace {

// The enabled controls as one text ("out in conv ok").
std::string Enabled(const CRcdSrcParmDlg& dlg) {
    // The table's order fixes the order of names in the text. The four line boxes are addressed as
    // IDC_RCD_LINE_A plus 0 to 3, and the quality group is represented by its 8000 radio.
    static const std::pair<UINT, const char*> kNames[] = {
        {IDC_RCD_OUTPUT, "out"},      {IDC_RCD_INPUT, "in"},        {IDC_RCD_MAX_SPEED, "max"},
        {IDC_RCD_SPEED, "speed"},     {IDC_RCD_CONVERT, "conv"},    {IDC_RCD_RATE_8000, "quality"},
        {IDC_RCD_CURRENT_MIXER, "mixer"}, {IDC_RCD_LINE_A, "A"},    {IDC_RCD_LINE_A + 1, "B"},
        {IDC_RCD_LINE_A + 2, "C"},    {IDC_RCD_LINE_A + 3, "D"},    {IDC_RCD_OK, "ok"}};
    std::string text;
    for (const auto& [nId, pszName] : kNames) {
        // Names are joined by single spaces with no leading space, so a dialog with nothing
        // enabled gives "".
        if (dlg.IsEnabled(nId)) text += std::string(text.empty() ? "" : " ") + pszName;
    }
    return text;
}

// One user action: a radio clicked (bCheck -1) or a box set to bCheck.
struct Action {
    UINT nId;
    int nCheck = -1;
};

struct DlgCase {
    const char* pszName;
    const char* pszStart;  // the parameters' text
    // How many line names the fake mixer has; boxes past this count are hidden and cannot be
    // ticked, as HiddenBoxIgnored shows.
    int nLines;
    // Whether several lines may be ticked at once: with 0, ticking C clears A and B
    // (SingleChoiceClearsOthers).
    BOOL bMulti;
    std::vector<Action> actions;
    const char* pszEnabled;
    const char* pszResult;  // the full form after OK; "" when OK is refused
};

RecordingLineNames Lines(int nLines, BOOL bMulti) {
    RecordingLineNames names;
    names.nLines = nLines;
    names.bMulti = bMulti;
    names.strDest = "Capture";
    for (int i = 0; i < nLines; ++i) names.strLine[static_cast<std::size_t>(i)] = "Line " + std::to_string(i);
    return names;
}

class RcdSrcParmDlgTest : public testing::TestWithParam<DlgCase> {};

}  // namespace

TEST_P(RcdSrcParmDlgTest, EnabledStatesAndOk) {
    const DlgCase& c = GetParam();
    CRcdSrcParmHolder holder;
    // An empty start text parses too; Defaults shows it gives the full default form.
    ASSERT_TRUE(holder.ParseText(c.pszStart));
    // Kept to prove the dialog edits its own copy: the holder must read the same until the result
    // is handed back.
    const std::string before = holder.FullText();
    CRcdSrcParmDlg dlg(holder.Params(), Lines(c.nLines, c.bMulti));
    for (const Action& a : c.actions) {
        // A negative nCheck stands for a plain click (radio or button); 0 or 1 sets a box through
        // OnCheck.
        if (a.nCheck < 0) {
            dlg.OnClick(a.nId);
        } else {
            dlg.OnCheck(a.nId, a.nCheck);
        }
    }
    EXPECT_EQ(Enabled(dlg), c.pszEnabled);
    RcdSrcParams result{};
    const bool bOk = dlg.OnOk(&result);
    // An empty expected result means OnOk must refuse.
    EXPECT_EQ(bOk, c.pszResult[0] != '\0');
    EXPECT_EQ(holder.FullText(), before);  // nothing changes before OK is taken
    if (bOk) {
        // The result goes through the holder so that FullText gives its canonical order, e.g. "S"
        // with input ticked becomes "B,22K,8b,Mo,L,X,Sa4,SaM,S,I".
        holder.SetParams(result);
        EXPECT_EQ(holder.FullText(), c.pszResult);
    }
}

// The lambda turns each case name into the test's name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RcdSrcParmDlgTest,
    testing::Values(
        DlgCase{"Defaults", "", 3, 1, {}, "out in conv ok", "B,22K,8b,Mo,L,X,Sa4,SaM,S,I,O"},
        DlgCase{"SoftwareWithNothingTicked", "S", 3, 1, {}, "out in conv", ""},
        DlgCase{"SoftwareInputOnly", "S", 3, 1, {{IDC_RCD_INPUT, 1}}, "out in conv ok", "B,22K,8b,Mo,L,X,Sa4,SaM,S,I"},
        // Accelerated recording never takes captured sound: input alone is refused.
        DlgCase{"AcceleratedWithInputOnly", "S,I,SAM", 3, 1, {}, "out max conv", ""},
        DlgCase{"AcceleratedOutputTicked", "S,I,SAM", 3, 1, {{IDC_RCD_OUTPUT, 1}}, "out max conv ok",
                "B,22K,8b,Mo,L,X,S,I,O,Sa4,SaM"},
        DlgCase{"AcceleratedThisSpeed", "S,I,O,SA2", 3, 1, {}, "out max speed conv ok", "B,22K,8b,Mo,L,X,S,I,O,Sa2"},
        DlgCase{"ConvertWithPreset", "", 3, 1, {{IDC_RCD_CONVERT, 1}, {IDC_RCD_CD}}, "out in conv quality ok",
                "B,44K,16b,St,L,X,Sa4,SaM,S,I,O,C"},
        DlgCase{"BoardCurrentMixer", "B", 3, 1, {}, "quality mixer ok", "S,I,O,Sa4,SaM,B,22K,8b,Mo,L,X"},
        DlgCase{"BoardTheseLinesNoneTicked", "B", 3, 1, {{IDC_RCD_THESE_LINES}}, "quality mixer A B C", ""},
        // Line E is beyond the mixer's three lines: cleared on opening.
        DlgCase{"LineBeyondMixerCleared", "B,LAE", 3, 1, {}, "quality mixer A B C ok", "S,I,O,Sa4,SaM,B,22K,8b,Mo,LA"},
        DlgCase{"OnlyLineBeyondMixer", "B,LE", 3, 1, {}, "quality mixer A B C", ""},
        DlgCase{"OnlyLineBeyondMixerThenB", "B,LE", 3, 1, {{IDC_RCD_LINE_A + 1, 1}}, "quality mixer A B C ok",
                "S,I,O,Sa4,SaM,B,22K,8b,Mo,LB"},
        // A box the mixer does not have cannot be ticked either.
        DlgCase{"HiddenBoxIgnored", "B,L", 3, 1, {{IDC_RCD_LINE_A + 3, 1}}, "quality mixer A B C", ""},
        DlgCase{"NoLinesMeansCurrentMixer", "B,LA", 0, 1, {}, "quality ok", "S,I,O,Sa4,SaM,B,22K,8b,Mo,L,X"},
        DlgCase{"SingleChoiceClearsOthers", "B,LAB", 3, 0, {{IDC_RCD_LINE_A + 2, 1}}, "quality mixer A B C ok",
                "S,I,O,Sa4,SaM,B,22K,8b,Mo,LC"},
        DlgCase{"MultipleChoiceKeepsOthers", "B,LAB", 3, 1, {{IDC_RCD_LINE_A + 2, 1}}, "quality mixer A B C ok",
                "S,I,O,Sa4,SaM,B,22K,8b,Mo,LABC"},
        DlgCase{"BackToSoftware", "B,LA", 3, 1, {{IDC_RCD_SOFTWARE}}, "out in conv ok",
                "B,22K,8b,Mo,LA,Sa4,SaM,S,I,O"}),
    [](const testing::TestParamInfo<DlgCase>& info) { return std::string(info.param.pszName); });

TEST(RcdSrcParmDlgCaptionsTest, NamesTheLinesAndHidesWhatTheMixerLacks) {
    // Two lines, with a device name only on the second, so only that caption gets a parenthesised
    // "(Mic)".
    RecordingLineNames names = Lines(2, 1);
    names.strDestDevice = "USB Audio";
    names.strDevice[1] = "Mic";
    CRcdSrcParmDlg dlg(RcdSrcParams{}, names);
    EXPECT_EQ(dlg.Text(IDC_RCD_THESE_LINES), "Use these &lines of Capture (USB Audio)");
    EXPECT_EQ(dlg.Text(IDC_RCD_LINE_A), "&A. Line 0");
    EXPECT_EQ(dlg.Text(IDC_RCD_LINE_A + 1), "&B. Line 1 (Mic)");
    EXPECT_TRUE(dlg.IsShown(IDC_RCD_LINE_A + 1));
    EXPECT_FALSE(dlg.IsShown(IDC_RCD_LINE_A + 2));

    CRcdSrcParmDlg none(RcdSrcParams{}, Lines(0, 0));
    // With no lines, the lines group and both mixer radios are hidden.
    EXPECT_FALSE(none.IsShown(IDC_RCD_LINES));
    EXPECT_FALSE(none.IsShown(IDC_RCD_CURRENT_MIXER));
    EXPECT_FALSE(none.IsShown(IDC_RCD_THESE_LINES));
}

TEST(RcdSrcParmDlgSpeedTest, TheListSelectsTheSpeedAndAChoiceSetsIt) {
    CRcdSrcParmHolder holder;
    // "SA1.5" must select list item 4, and the edit shows the speed as "1.5".
    ASSERT_TRUE(holder.ParseText("SA1.5"));
    CRcdSrcParmDlg dlg(holder.Params(), Lines(0, 0));
    EXPECT_EQ(dlg.SpeedIndex(), 4);
    EXPECT_EQ(dlg.Text(IDC_RCD_SPEED), "1.5");
    dlg.OnSpeedSelected(0);
    // Item 8 is past the list, so the speed stays at item 0's "0.3", and OK stores it as "Sa0.3".
    dlg.OnSpeedSelected(8);  // no such item: ignored
    EXPECT_EQ(dlg.Text(IDC_RCD_SPEED), "0.3");
    RcdSrcParams result{};
    ASSERT_TRUE(dlg.OnOk(&result));
    holder.SetParams(result);
    EXPECT_EQ(holder.ShortText(), "Sa0.3");
}
