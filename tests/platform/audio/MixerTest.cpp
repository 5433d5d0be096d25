// The mixer calls as the recording-line search walks them: on the fake
// mixer for both kinds of card, and read-and-write-back on the real cards
// where the machine has one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/AlsaAudio.h"
#include "platform/audio/Mixer.h"
#include "platform/audio/MixerBackend.h"
#include "platform/audio/testing/FakeMixer.h"
#include "platform/base/FaultInjection.h"

namespace {

using platform::CFakeMixer;

// Always ORs in MIXER_OBJECTF_MIXER, so uMixer is a mixer index, not a handle. The result goes out
// through pnResult so the caller also gets the filled struct. Which of dwDest, dwSource and
// dwLineID is used depends on fdwInfo.
MIXERLINE Line(UINT uMixer, DWORD fdwInfo, DWORD dwDest, DWORD dwSource, DWORD dwLineID, MMRESULT* pnResult) {
    MIXERLINE line{};
    line.cbStruct = sizeof(line);
    line.dwDestination = dwDest;
    line.dwSource = dwSource;
    line.dwLineID = dwLineID;
    *pnResult = mixerGetLineInfo(uMixer, &line, MIXER_OBJECTF_MIXER | fdwInfo);
    return line;
}

// Sizes the array from line.cControls and asks for all controls at once. A line with no controls
// yields an empty vector.
std::vector<MIXERCONTROL> Controls(UINT uMixer, const MIXERLINE& line) {
    std::vector<MIXERCONTROL> controls(line.cControls);
    MIXERLINECONTROLS request{};
    request.cbStruct = sizeof(request);
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.cbmxctrl = sizeof(MIXERCONTROL);
    request.pamxctrl = controls.data();
    EXPECT_EQ(mixerGetLineControls(uMixer, &request, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
    return controls;
}

// Always asks for one channel, with nItems as cMultipleItems, which is 0 for a plain switch. bSet
// selects the set call instead of the get call, and passing LISTTEXT as fdw reads item names
// instead of values.
MMRESULT Details(UINT uMixer, DWORD dwControlID, DWORD nItems, void* pDetails, DWORD cbDetails, bool bSet,
                 DWORD fdw = MIXER_GETCONTROLDETAILSF_VALUE) {
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof(details);
    details.dwControlID = dwControlID;
    details.cChannels = 1;
    details.cMultipleItems = nItems;
    details.cbDetails = cbDetails;
    details.paDetails = pDetails;
    return bSet ? mixerSetControlDetails(uMixer, &details, fdw) : mixerGetControlDetails(uMixer, &details, fdw);
}

// The fake is installed as the mixer backend for each test and removed again in the destructor.
class MixerTest : public ::testing::Test {
protected:
    MixerTest() { platform::SetMixerBackend(&m_fake); }
    ~MixerTest() override { platform::SetMixerBackend(nullptr); }

    platform::ScopedFaults m_faults;
    CFakeMixer m_fake;
};

// Card A is added first, so Card B is mixer 1. Its destination 1 is the wave-in line: 12 sources
// and one multiple-item mux with 12 items. Each item's dwParam1 is the line ID of the source at
// the same index.
TEST_F(MixerTest, ListMixer_ItemsNameTheirSourceLinesAndOnlyTheWrittenValuesChange) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("Line " + std::to_string(i + 1));
    m_fake.AddMixer(CFakeMixer::ListMixer("Card A", {"Mic"}, true));
    const UINT uMixer = m_fake.AddMixer(CFakeMixer::ListMixer("Card B", names, false));
    ASSERT_EQ(mixerGetNumDevs(), 2u);
    MIXERCAPS caps;
    ASSERT_EQ(mixerGetDevCaps(uMixer, &caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Card B");
    EXPECT_EQ(caps.cDestinations, 2u);

    MMRESULT nResult;
    const MIXERLINE dest = Line(uMixer, MIXER_GETLINEINFOF_DESTINATION, 1, 0, 0, &nResult);
    ASSERT_EQ(nResult, MMSYSERR_NOERROR);
    EXPECT_EQ(dest.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_EQ(dest.cConnections, 12u);
    const std::vector<MIXERCONTROL> controls = Controls(uMixer, dest);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_MUX);
    EXPECT_EQ(controls[0].fdwControl, MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE);
    ASSERT_EQ(controls[0].cMultipleItems, 12u);

    std::vector<MIXERCONTROLDETAILS_LISTTEXT> texts(12);
    ASSERT_EQ(Details(uMixer, controls[0].dwControlID, 12, texts.data(), sizeof(texts[0]), false,
                      MIXER_GETCONTROLDETAILSF_LISTTEXT),
              MMSYSERR_NOERROR);
    for (DWORD i = 0; i < 12; ++i) {
        EXPECT_EQ(texts[i].szName, names[i]);
        const MIXERLINE source = Line(uMixer, MIXER_GETLINEINFOF_LINEID, 0, 0, texts[i].dwParam1, &nResult);
        ASSERT_EQ(nResult, MMSYSERR_NOERROR);
        EXPECT_EQ(source.szName, names[i]);
        EXPECT_EQ(source.dwSource, i);
    }

    // The values are prefilled with 7, so the read must overwrite every item. Card B starts with
    // item 0 selected.
    std::vector<DWORD> values(12, 7);
    ASSERT_EQ(Details(uMixer, controls[0].dwControlID, 12, values.data(), sizeof(DWORD), false), MMSYSERR_NOERROR);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[11], 0u);
    // The test then selects item 11 and writes a list with only item 3 set. The stored values must
    // then hold item 3 alone. The test uses control ID 1 for the mux directly.
    m_fake.SetValuesForTest(uMixer, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    values.assign(12, 0);
    values[3] = 1;
    values[11] = 0;
    ASSERT_EQ(Details(uMixer, 1, 12, values.data(), sizeof(DWORD), true), MMSYSERR_NOERROR);
    EXPECT_EQ(m_fake.Values(uMixer, 1), (std::vector<DWORD>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    values[4] = 1;
    EXPECT_EQ(Details(uMixer, 1, 12, values.data(), sizeof(DWORD), true), MIXERR_INVALVALUE)
        << "a single-choice list takes one line";
}

// Only sources created with true carry a mute control, so CD is skipped and muteIds holds the IDs
// for Mic and Line. The destination itself has no controls.
TEST_F(MixerTest, MuteMixer_SourcesCarryTheirSwitches) {
    const UINT uMixer = m_fake.AddMixer(CFakeMixer::MuteMixer("Card", {{"Mic", true}, {"CD", false}, {"Line", true}}));
    MMRESULT nResult;
    const MIXERLINE dest = Line(uMixer, MIXER_GETLINEINFOF_DESTINATION, 1, 0, 0, &nResult);
    ASSERT_EQ(nResult, MMSYSERR_NOERROR);
    EXPECT_EQ(dest.cControls, 0u);
    ASSERT_EQ(dest.cConnections, 3u);
    std::vector<DWORD> muteIds;
    for (DWORD s = 0; s < dest.cConnections; ++s) {
        const MIXERLINE source = Line(uMixer, MIXER_GETLINEINFOF_SOURCE, 1, s, 0, &nResult);
        ASSERT_EQ(nResult, MMSYSERR_NOERROR);
        if (source.cControls == 0) continue;
        const std::vector<MIXERCONTROL> controls = Controls(uMixer, source);
        EXPECT_EQ(controls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
        EXPECT_EQ(controls[0].fdwControl, MIXERCONTROL_CONTROLF_UNIFORM);
        muteIds.push_back(controls[0].dwControlID);
    }
    ASSERT_EQ(muteIds.size(), 2u);
    // Writes 1 to Line's mute, then reads it back into a value prefilled with 5; Mic's mute stays
    // 0, so a write changes only the control it names.
    MIXERCONTROLDETAILS_BOOLEAN value{1};
    ASSERT_EQ(Details(uMixer, muteIds[1], 0, &value, sizeof(value), true), MMSYSERR_NOERROR);
    value.fValue = 5;
    ASSERT_EQ(Details(uMixer, muteIds[1], 0, &value, sizeof(value), false), MMSYSERR_NOERROR);
    EXPECT_EQ(value.fValue, 1);
    EXPECT_EQ(m_fake.Values(uMixer, muteIds[0]), (std::vector<DWORD>{0}));
}

// Destination 2 is past the last one, index 1. uMixer + 1 names no mixer, and 0x00010009 is a line
// ID the fake does not have.
TEST_F(MixerTest, Failures_AreTheCallsResults) {
    const UINT uMixer = m_fake.AddMixer(CFakeMixer::ListMixer("Card", {"Mic", "Line"}, true));
    MMRESULT nResult;
    Line(uMixer, MIXER_GETLINEINFOF_DESTINATION, 2, 0, 0, &nResult);
    EXPECT_EQ(nResult, MIXERR_INVALLINE) << "a mixer whose destination 1 is its last";
    Line(uMixer + 1, MIXER_GETLINEINFOF_DESTINATION, 1, 0, 0, &nResult);
    EXPECT_EQ(nResult, MMSYSERR_BADDEVICEID);
    Line(uMixer, MIXER_GETLINEINFOF_LINEID, 0, 0, 0x00010009, &nResult);
    EXPECT_EQ(nResult, MIXERR_INVALLINE);
    DWORD values[2] = {};
    // Control 77 does not exist. Asking for 3 items from a 2-item list gives INVALPARAM.
    EXPECT_EQ(Details(uMixer, 77, 2, values, sizeof(DWORD), false), MIXERR_INVALCONTROL);
    EXPECT_EQ(Details(uMixer, 1, 3, values, sizeof(DWORD), false), MMSYSERR_INVALPARAM);

    // An injected fault becomes the call's result. After FailMixer, both caps and set fail with
    // the card's code, and Writes() == 0 shows no write reached the card.
    platform::InjectFault("mixerGetControlDetails", MMSYSERR_NODRIVER);
    EXPECT_EQ(Details(uMixer, 1, 2, values, sizeof(DWORD), false), MMSYSERR_NODRIVER);
    m_fake.FailMixer(uMixer, MMSYSERR_NODRIVER);
    MIXERCAPS caps;
    EXPECT_EQ(mixerGetDevCaps(uMixer, &caps, sizeof(caps)), MMSYSERR_NODRIVER);
    EXPECT_EQ(Details(uMixer, 1, 2, values, sizeof(DWORD), true), MMSYSERR_NODRIVER);
    EXPECT_EQ(m_fake.Writes(), 0);

    // With no backend installed, there are no mixers at all.
    platform::SetMixerBackend(nullptr);
    EXPECT_EQ(mixerGetNumDevs(), 0u);
}

// Skipped on machines with no ALSA card. On each card, every control of destination 1 is read, its
// values are written back unchanged, and it is read again; both reads must match. cbDetails of 4
// is sizeof(DWORD), and 0u is MMSYSERR_NOERROR.
TEST(AlsaMixerTest, RealCards_ReadAndWriteBackLeavesTheCardAsItWas) {
    platform::IMixerBackend* pAlsa = platform::GetAlsaMixer();
    if (pAlsa->Count() == 0) GTEST_SKIP() << "this machine has no ALSA sound card";
    platform::SetMixerBackend(pAlsa);
    for (UINT uMixer = 0; uMixer < mixerGetNumDevs(); ++uMixer) {
        MMRESULT nResult;
        const MIXERLINE dest = Line(uMixer, MIXER_GETLINEINFOF_DESTINATION, 1, 0, 0, &nResult);
        ASSERT_EQ(nResult, MMSYSERR_NOERROR);
        // Controls is called only for a destination that has controls.
        for (const MIXERCONTROL& control : dest.cControls ? Controls(uMixer, dest) : std::vector<MIXERCONTROL>{}) {
            std::vector<DWORD> before(control.cMultipleItems), after(control.cMultipleItems);
            ASSERT_EQ(Details(uMixer, control.dwControlID, control.cMultipleItems, before.data(), 4, false), 0u);
            ASSERT_EQ(Details(uMixer, control.dwControlID, control.cMultipleItems, before.data(), 4, true), 0u);
            ASSERT_EQ(Details(uMixer, control.dwControlID, control.cMultipleItems, after.data(), 4, false), 0u);
            EXPECT_EQ(before, after);
        }
    }
    platform::SetMixerBackend(nullptr);
}

}  // namespace
