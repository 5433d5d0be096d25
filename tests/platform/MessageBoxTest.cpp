/*
 * Tests the message box front end. DefaultButton picks a box's answer from its button set and
 * MB_DEFBUTTON flag. With no display, a box writes its text as one line to stderr and returns that
 * default. A ScopedFakeMessageBoxes host records each box shown and answers from a queue, and
 * MB_ALWAYS_SHOW is stripped before the type reaches the host.
 */
#include <gtest/gtest.h>

#include "platform/loop/MessageBox.h"
#include "tests/support/FakeMessageBoxHost.h"

TEST(MessageBox, DefaultButtonFollowsTypeAndDefaultFlag) {
    const struct {
        UINT nType;
        int nExpected;
    } cases[] = {
        {MB_OK | MB_ICONEXCLAMATION, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, IDCANCEL},
    };
    // Without a MB_DEFBUTTON flag the first button is the default; DEFBUTTON2 and DEFBUTTON3 pick
    // the second and third buttons.
    for (const auto& c : cases) EXPECT_EQ(DefaultButton(c.nType), c.nExpected) << c.nType;
}

TEST(MessageBox, HeadlessWritesOneLineToStandardErrorAndTakesTheDefault) {
    testing::internal::CaptureStderr();
    // The newline in the text is flattened to a space.
    const int nResult = MessageBox("first\nsecond", MB_YESNO | MB_DEFBUTTON2 | MB_ALWAYS_SHOW);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first second\n");
    EXPECT_EQ(nResult, IDNO);
}

TEST(MessageBox, FakeRecordsBoxesAndAnswersAsTold) {
    ScopedFakeMessageBoxes boxes;
    boxes.Host().QueueAnswer(IDNO);
    EXPECT_EQ(MessageBox("Overwrite?", MB_YESNO | MB_ALWAYS_SHOW), IDNO);
    // With the one queued answer used up, this OK box still returns IDOK and is still recorded.
    EXPECT_EQ(MessageBox("Done", MB_OK), IDOK);
    const auto shown = boxes.Host().Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Overwrite?");
    EXPECT_EQ(shown[0].nType, MB_YESNO);  // the routing bit never reaches the host
}
