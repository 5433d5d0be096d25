// Registry helpers for the preferred-device and event-sound tests: values
// written and read straight through the platform's calls, beside the store
// that the code under test uses.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace vxtest {

// Creates the key under HKEY_CURRENT_USER when needed; an empty name is the
// key's unnamed value. Texts are written with their NUL.
void SetUserText(const std::string& key, const std::string& name, const std::string& text, DWORD dwType = 1);
void SetUserNumber(const std::string& key, const std::string& name, DWORD dwValue);
// Creates the key (no values).
void CreateUserKey(const std::string& key);

struct ReadValue {
    long nResult = 0;  // the registry call's result: 0, or 2 when missing
    DWORD dwType = 0;
    std::string text;  // up to the first NUL, for texts
    DWORD dwValue = 0;  // for numbers
};
ReadValue ReadUser(const std::string& key, const std::string& name);
// The value names of a key, in the registry's order; empty when missing.
std::vector<std::string> UserValueNames(const std::string& key);

}  // namespace vxtest
