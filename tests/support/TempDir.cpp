/*
 * Creates a unique directory under the system temp path with mkdtemp and points the program's home
 * variable at a home subdirectory of it for the object's life. The destructor restores the
 * variable and removes the directory tree. Two helpers read and write whole files as raw bytes for
 * tests.
 */
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vxtest {

TempDir::TempDir() {
    // mkdtemp replaces the trailing six X characters in place, which is why pattern is a mutable
    // string passed by data().
    std::string pattern = (std::filesystem::temp_directory_path() / "vxtest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    m_path = pattern;
    if (const char* pszHome = std::getenv("VOCARYX_HOME")) {
        m_bHadHome = true;
        m_oldHome = pszHome;
    }
    const std::string home = File("home");
    std::filesystem::create_directories(home);
    ::setenv("VOCARYX_HOME", home.c_str(), 1);
}

TempDir::~TempDir() {
    if (m_bHadHome) {
        ::setenv("VOCARYX_HOME", m_oldHome.c_str(), 1);
    } else {
        ::unsetenv("VOCARYX_HOME");
    }
    std::error_code ec;
    // With the error_code form, removal failures are ignored and the destructor does not throw.
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::File(const std::string& name) const { return m_path + "/" + name; }

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE in a void helper returns from the helper only; the calling test goes on, already
    // marked failed.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vxtest
