// A fresh temporary directory for one test, removed afterwards, with
// VOCARYX_HOME pointed into it so that no test touches the user's state.
#pragma once

#include <string>

namespace vxtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const;

private:
    std::string m_path;
    std::string m_oldHome;
    bool m_bHadHome = false;
};

// Writes bytes to a file, replacing it; fails the current test on error.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace vxtest
