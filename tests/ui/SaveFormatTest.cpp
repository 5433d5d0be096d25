/*
 * Checks the PCM format chooser and the save-dialog extension that shows a format and opens that
 * chooser. Chooser cases start from a WAVEFORMATEX, apply up to three clicks, and compare the
 * ticked radios, whether OK is enabled and the details text. OK is enabled only when rate, bits
 * and channels each have a ticked radio. The extension tests follow the order Text, TakeWarning,
 * MakeChooser and then OnFormatChosen. The warning is handed out once, and a chosen format that is
 * not PCM leaves the shown format alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/StringTable.h"
#include "ui/PcmFormatChooser.h"
#include "ui/SaveFormatExtension.h"

namespace {

// The ticked radios of the chooser as one text ("22050 8 mono").
std::string Ticked(const CPcmFormatChooser& dlg) {
    // Rates, then bits, then channels, so the text reads in that fixed order whatever was clicked.
    static const std::pair<UINT, const char*> kNames[] = {
        {IDC_PCM_RATE_8000, "8000"}, {IDC_PCM_RATE_11025, "11025"}, {IDC_PCM_RATE_22050, "22050"},
        {IDC_PCM_RATE_44100, "44100"}, {IDC_PCM_BITS_8, "8"}, {IDC_PCM_BITS_16, "16"},
        {IDC_PCM_MONO, "mono"}, {IDC_PCM_STEREO, "stereo"}};
    std::string text;
    for (const auto& [nId, pszName] : kNames) {
        if (dlg.IsChecked(nId)) text += std::string(text.empty() ? "" : " ") + pszName;
    }
    return text;
}

struct ChooserCase {
    const char* pszName;
    WAVEFORMATEX wfStart;
    // Aggregate initialisation fills unused slots with 0, and "{}" leaves all three at 0.
    UINT nClicks[3];  // 0: none
    const char* pszTicked;
    BOOL bOk;
    const char* pszDetails;
};

class PcmFormatChooserTest : public testing::TestWithParam<ChooserCase> {};

}  // namespace

TEST_P(PcmFormatChooserTest, TicksTheFormatAndEnablesOkOnlyForAWholeChoice) {
    const ChooserCase& c = GetParam();
    CPcmFormatChooser dlg(c.wfStart);
    for (UINT nId : c.nClicks) {
        // Clicks are applied in order and zero slots are skipped.
        if (nId != 0) dlg.OnClick(nId);
    }
    EXPECT_EQ(Ticked(dlg), c.pszTicked);
    EXPECT_EQ(dlg.IsOkEnabled(), c.bOk);
    EXPECT_EQ(dlg.Text(IDC_PCM_DETAILS), c.pszDetails);
    // The result is checked only when OK is enabled. Its derived fields must agree: 22050 Hz, 8
    // bits, mono gives block align 1*8/8 = 1 and 22050 bytes per second, while CD gives 2*16/8 = 4
    // and 176400.
    if (c.bOk) {
        const WAVEFORMATEX wf = dlg.Result();
        EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(wf.nBlockAlign, wf.nChannels * wf.wBitsPerSample / 8);
        EXPECT_EQ(wf.nAvgBytesPerSec, wf.nSamplesPerSec * wf.nBlockAlign);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcmFormatChooserTest,
    testing::Values(
        ChooserCase{"CdStart", MakePcmFormat(44100, 16, 2), {}, "44100 16 stereo", 1, "44.100 kHz; 16 Bits; Stereo"},
        ChooserCase{"ToPhone", MakePcmFormat(44100, 16, 2), {IDC_PCM_RATE_22050, IDC_PCM_BITS_8, IDC_PCM_MONO},
                    "22050 8 mono", 1, "22.050 kHz; 8 Bits; Mono"},
        // A rate the chooser does not offer: nothing ticked there, OK waits.
        ChooserCase{"UnofferedRate", MakePcmFormat(48000, 16, 2), {}, "16 stereo", 0, ""},
        ChooserCase{"UnofferedRateChosen", MakePcmFormat(48000, 16, 2), {IDC_PCM_RATE_8000}, "8000 16 stereo", 1,
                    "8.000 kHz; 16 Bits; Stereo"},
        ChooserCase{"UnofferedBits", MakePcmFormat(11025, 24, 1), {IDC_PCM_MONO}, "11025 mono", 0, ""},
        ChooserCase{"OtherClicksIgnored", MakePcmFormat(8000, 8, 1), {IDC_PCM_DETAILS, 1}, "8000 8 mono", 1,
                    "8.000 kHz; 8 Bits; Mono"}),
    [](const testing::TestParamInfo<ChooserCase>& info) { return std::string(info.param.pszName); });

TEST(SaveFormatExtensionTest, ShowsTheFormatAndTheWarningOnceThenTheChoice) {
    // The warning id is given up front; the extension returns its string once.
    CSaveFormatExtension ext(MakePcmFormat(44100, 16, 2), IDS_FORMAT_WARNING_WORKFILE);
    EXPECT_EQ(ext.Text(IDC_SAVE_FORMAT_LABEL), "Format:");
    EXPECT_EQ(ext.Text(IDC_SAVE_FORMAT), "PCM");
    EXPECT_EQ(ext.Text(IDC_SAVE_ATTRIBUTES_LABEL), "Attributes:");
    EXPECT_EQ(ext.Text(IDC_SAVE_ATTRIBUTES), "44.100 kHz; 16 Bits; Stereo");
    EXPECT_EQ(ext.Text(IDC_SAVE_CHANGE), "&Change...");

    // The first TakeWarning yields the resource text; the one after the change yields "".
    EXPECT_EQ(ext.TakeWarning(), LoadString(IDS_FORMAT_WARNING_WORKFILE));
    CPcmFormatChooser chooser = ext.MakeChooser();
    EXPECT_EQ(Ticked(chooser), "44100 16 stereo");
    chooser.OnClick(IDC_PCM_RATE_22050);
    chooser.OnClick(IDC_PCM_BITS_8);
    chooser.OnClick(IDC_PCM_MONO);
    // Only a result handed back here changes the shown attributes and Format().
    ext.OnFormatChosen(chooser.Result());
    EXPECT_EQ(ext.Text(IDC_SAVE_ATTRIBUTES), "22.050 kHz; 8 Bits; Mono");
    EXPECT_TRUE(SameFormat(ext.Format(), MakePcmFormat(22050, 8, 1)));

    // The second "&Change..." goes straight to the chooser, at the new format.
    EXPECT_EQ(ext.TakeWarning(), "");
    // The new chooser starts from the format just chosen, not the one the extension was made with.
    EXPECT_EQ(Ticked(ext.MakeChooser()), "22050 8 mono");
}

TEST(SaveFormatExtensionTest, CancelledChooserOrSelectionKeepFormatWithoutWarning) {
    // A warning id of 0 means there is no warning to show.
    CSaveFormatExtension ext(MakePcmFormat(8000, 8, 1), 0);
    EXPECT_EQ(ext.TakeWarning(), "");
    CPcmFormatChooser chooser = ext.MakeChooser();
    // The chooser works on its own copy, so clicking stereo and never calling OnFormatChosen
    // leaves the extension at mono.
    chooser.OnClick(IDC_PCM_STEREO);  // then cancelled: never handed back
    EXPECT_TRUE(SameFormat(ext.Format(), MakePcmFormat(8000, 8, 1)));
    WAVEFORMATEX notPcm = MakePcmFormat(8000, 8, 2);
    // A tag other than WAVE_FORMAT_PCM is not taken: the format and its attributes text stay as
    // they were.
    notPcm.wFormatTag = 2;
    ext.OnFormatChosen(notPcm);
    EXPECT_EQ(ext.Text(IDC_SAVE_FORMAT), "PCM");
    EXPECT_EQ(ext.Text(IDC_SAVE_ATTRIBUTES), "8.000 kHz; 8 Bits; Mono");
}
