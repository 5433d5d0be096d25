/*
 * Checks GetFullPathName, which resolves ".", ".." and doubled slashes on the text and prefixes
 * relative paths with the current directory. Also checks GetShortPathName, which returns a path
 * that exists unchanged and "" otherwise.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files/Path.h"

TEST(Path, FullPathNameResolvesLexically) {
    const struct {
        const char* pszIn;
        const char* pszOut;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b//c", "/a/b/c"},
        {"/..", "/"},
        {"/a/b/", "/a/b/"},
        {"/", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetFullPathName(c.pszIn), c.pszOut) << c.pszIn;
}

TEST(Path, RelativePathIsTakenFromTheCurrentDirectory) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // At the root the cwd part is dropped, giving "/x.wav" rather than "//x.wav".
    EXPECT_EQ(GetFullPathName("x.wav"), std::string(cwd == std::string("/") ? "" : cwd) + "/x.wav");
}

TEST(Path, ShortPathNameIsThePathItselfWhenItExists) {
    EXPECT_EQ(GetShortPathName("/tmp"), "/tmp");
    EXPECT_EQ(GetShortPathName("/no/such/path/here"), "");
}
