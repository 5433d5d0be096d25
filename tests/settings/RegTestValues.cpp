/*
 * Builds registry rows for tests and moves them between the test and the registry through
 * RegCreateKeyEx, RegSetValueEx, RegOpenKeyEx and RegEnumValue. Rows compare field by field, so a
 * row made by Text, Dword or Binary can be matched directly against a row read back by ReadKey.
 */
#include "tests/settings/RegTestValues.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/ErrorCodes.h"

namespace vxtest {

// Prints the bytes through PrintToString so that a failed comparison shows embedded NULs and the
// exact length.
void PrintTo(const RegRow& row, std::ostream* pOut) {
    *pOut << "{" << row.name << ", kind " << row.dwType << ", " << testing::PrintToString(row.bytes) << "}";
}

RegRow Text(const std::string& name, const std::string& text, DWORD dwType) {
    // Appends exactly one NUL, so Text("TmpDir", "/x") holds 3 bytes and an empty text holds a
    // single NUL byte.
    return RegRow{name, dwType, text + '\0'};
}

RegRow Dword(const std::string& name, DWORD dwValue) {
    // Copies the four bytes of the DWORD as they lie in memory.
    return RegRow{name, REG_DWORD, std::string(reinterpret_cast<const char*>(&dwValue), sizeof(dwValue))};
}

RegRow Binary(const std::string& name, const std::string& bytes) { return RegRow{name, REG_BINARY, bytes}; }

void ResetKey(HKEY hRoot, const char* pszKey, const std::vector<RegRow>& rows) {
    // Deletes the whole database of the root, so every key under that root is gone, not only
    // pszKey.
    std::filesystem::remove(RegDatabasePath(hRoot));
    if (rows.empty()) return;
    HKEY hKey = 0;
    // ASSERT_EQ in a void helper returns from ResetKey only; the calling test goes on.
    ASSERT_EQ(RegCreateKeyEx(hRoot, pszKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr), ERROR_SUCCESS);
    for (const RegRow& row : rows) {
        EXPECT_EQ(RegSetValueEx(hKey, row.name.c_str(), row.dwType, reinterpret_cast<const BYTE*>(row.bytes.data()),
                                static_cast<DWORD>(row.bytes.size())),
                  ERROR_SUCCESS);
    }
    RegCloseKey(hKey);
}

std::vector<RegRow> ReadKey(HKEY hRoot, const char* pszKey) {
    std::vector<RegRow> rows;
    HKEY hKey = 0;
    if (RegOpenKeyEx(hRoot, pszKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return rows;
    for (DWORD i = 0;; ++i) {
        char szName[256];
        // Both sizes are reset on every pass because RegEnumValue overwrites them with the lengths
        // it returned.
        DWORD cchName = sizeof(szName);
        DWORD dwType = 0;
        BYTE data[4096];
        DWORD cbData = sizeof(data);
        // Any failure ends the list, including a name or data too large for these buffers.
        if (RegEnumValue(hKey, i, szName, &cchName, &dwType, data, &cbData) != ERROR_SUCCESS) break;
        rows.push_back(RegRow{std::string(szName, cchName), dwType, std::string(reinterpret_cast<const char*>(data), cbData)});
    }
    RegCloseKey(hKey);
    return rows;
}

bool KeyExists(HKEY hRoot, const char* pszKey) {
    HKEY hKey = 0;
    if (RegOpenKeyEx(hRoot, pszKey, 0, KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
}

}  // namespace vxtest
