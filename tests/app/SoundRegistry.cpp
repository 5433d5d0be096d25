/*
 * Test helpers that write, read and list values under HKEY_CURRENT_USER directly through the
 * platform registry calls. Each helper opens or creates its key, makes one call and closes the
 * handle before returning, so no handle outlives a helper. Write failures are recorded as
 * non-fatal gtest expectations. The read helpers instead return the error code, or an empty list,
 * for the test to check.
 */
#include "tests/app/SoundRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry/Registry.h"

namespace vxtest {

namespace {

// Opens the key with full access, creating it if absent. A nonzero result is recorded with the key
// name, and the returned handle stays 0.
HKEY Create(const std::string& key) {
    HKEY hKey = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, &hKey, nullptr),
              0)
        << key;
    return hKey;
}

}  // namespace

void SetUserText(const std::string& key, const std::string& name, const std::string& text, DWORD dwType) {
    const HKEY hKey = Create(key);
    // The byte count includes the terminating NUL, so "abc" stores 4 bytes.
    EXPECT_EQ(RegSetValueEx(hKey, name.c_str(), dwType, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)),
              0);
    RegCloseKey(hKey);
}

void SetUserNumber(const std::string& key, const std::string& name, DWORD dwValue) {
    const HKEY hKey = Create(key);
    EXPECT_EQ(RegSetValueEx(hKey, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)),
              0);
    RegCloseKey(hKey);
}

void CreateUserKey(const std::string& key) { RegCloseKey(Create(key)); }

ReadValue ReadUser(const std::string& key, const std::string& name) {
    ReadValue value;
    HKEY hKey = 0;
    value.nResult = RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hKey);
    if (value.nResult != 0) return value;
    // cbData goes in as the buffer's capacity and comes back as the value's length. The zeroed
    // buffer keeps a shorter text terminated.
    char data[1024] = {};
    DWORD cbData = sizeof(data);
    value.nResult = RegQueryValueEx(hKey, name.c_str(), &value.dwType, reinterpret_cast<BYTE*>(data), &cbData);
    RegCloseKey(hKey);
    if (value.nResult != 0) return value;
    // Only a REG_DWORD of exactly four bytes is decoded as a number; any other type or size goes
    // to the text branch.
    if (value.dwType == REG_DWORD && cbData == sizeof(DWORD)) {
        std::memcpy(&value.dwValue, data, sizeof(DWORD));
    } else {
        // strnlen is bounded by cbData. A stored "abc" with its NUL (4 bytes) gives "abc", and a
        // value with no NUL stops at its length.
        value.text.assign(data, ::strnlen(data, cbData));
    }
    return value;
}

std::vector<std::string> UserValueNames(const std::string& key) {
    std::vector<std::string> names;
    HKEY hKey = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hKey) != 0) return names;
    // Indices run from 0 until RegEnumValue returns nonzero, which ends the list. Only names are
    // fetched, never data.
    for (DWORD i = 0;; ++i) {
        char name[256] = {};
        // Passed in as the capacity and returned as the name's length without its NUL, which sizes
        // the string built below.
        DWORD cchName = sizeof(name);
        DWORD dwType = 0;
        DWORD cbData = 0;
        if (RegEnumValue(hKey, i, name, &cchName, &dwType, nullptr, &cbData) != 0) break;
        names.emplace_back(name, cchName);
    }
    RegCloseKey(hKey);
    return names;
}

}  // namespace vxtest
