// The registry tool when the registry lock cannot be taken: the message
// says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "tests/support/TempDir.h"
#include "tools/reg/RegTool.h"

namespace {

TEST(RegToolLock, RefusedRuntimeDirectory_TheMessageNamesItAndTheFault) {
    vxtest::TempDir dir;
    const std::string run = dir.File("home") + "/run";
    // mkdir's mode can only be narrowed by the umask, so the directory is created private and then
    // widened with chmod to exactly the 0755 the message must quote.
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    // Status 1 with an "ERROR:" line is the tool's code for a failure at run time, even though the
    // arguments themselves are valid.
    EXPECT_EQ(RunRegTool({"query", "HKCU\\Software\\Zarvelle\\Vocaryx"}, out, err, in), 1);
    EXPECT_EQ(err.str(), "ERROR: cannot take the registry lock: The runtime directory " + run +
                             " may be used by other users (mode 0755, expected 0700)\n");
}

}  // namespace
