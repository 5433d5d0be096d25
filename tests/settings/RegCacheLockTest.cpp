// A registry cache that cannot take the registry semaphore says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/loop/MessageBox.h"
#include "settings/RegCache.h"
#include "tests/support/TempDir.h"

namespace {

// Message-box host that keeps each text it is shown and answers IDOK at once, so the test can read
// the cache's report without any dialog.
class TextBoxes final : public IMessageBoxHost {
public:
    int Show(const std::string& text, UINT) override {
        texts.push_back(text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

TEST(RegCacheLock, RefusedRuntimeDirectory_TheReportNamesItAndTheFault) {
    vxtest::TempDir dir;
    const std::string run = dir.File("home") + "/run";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    // The directory is made with mode 0700 and then widened to 0755 by chmod, because mkdir's mode
    // is reduced by the umask while chmod sets it exactly; Open on the cache must then give
    // exactly one report that names both the semaphore call and this directory's mode.
    ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
    TextBoxes boxes;
    InstallMessageBoxHost(&boxes);
    {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, "Software\\Zarvelle\\Vocaryx", TRUE, FALSE);
    }
    InstallMessageBoxHost(nullptr);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("CreateSemaphore(M)"), std::string::npos) << boxes.texts[0];
    EXPECT_NE(boxes.texts[0].find("The runtime directory " + run + " may be used by other users (mode 0755, expected 0700)"),
              std::string::npos)
        << boxes.texts[0];
}

}  // namespace
