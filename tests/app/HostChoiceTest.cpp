/*
 * Checks which host ChooseHostKind picks from three environment variables; each case sets or
 * clears all three and restores them afterwards. Empty display variables count as absent, and
 * either display variable alone gives a display. VOCARYX_HEADLESS forces headless with "1", while
 * "0" or "yes" leave the choice to the display variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/HostChoice.h"

namespace {

// Sets or unsets one variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* pszName, const char* pszValue) : m_name(pszName) {
        // The old value is copied before setenv or unsetenv, since getenv's pointer may not
        // survive them.
        if (const char* pszOld = std::getenv(pszName)) m_old = pszOld;
        if (pszValue) {
            setenv(pszName, pszValue, 1);
        } else {
            unsetenv(pszName);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

struct HostCase {
    const char* pszHeadless;
    const char* pszDisplay;
    const char* pszWayland;
    HostKind expected;
};

class HostChoiceTest : public testing::TestWithParam<HostCase> {};

}  // namespace

TEST_P(HostChoiceTest, ChoosesByEnvironment) {
    const HostCase& c = GetParam();
    // All three are set in each case, so the result never depends on the test machine's own
    // environment.
    ScopedEnv headless("VOCARYX_HEADLESS", c.pszHeadless);
    ScopedEnv display("DISPLAY", c.pszDisplay);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.pszWayland);
    EXPECT_EQ(ChooseHostKind(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostChoiceTest,
                         testing::Values(HostCase{nullptr, nullptr, nullptr, HostKind::Headless},
                                         HostCase{nullptr, "", "", HostKind::Headless},
                                         HostCase{nullptr, ":0", nullptr, HostKind::Display},
                                         HostCase{nullptr, nullptr, "wayland-0", HostKind::Display},
                                         HostCase{"1", ":0", "wayland-0", HostKind::Headless},
                                         HostCase{"0", ":0", nullptr, HostKind::Display},
                                         HostCase{"yes", nullptr, "wayland-0", HostKind::Display}));
