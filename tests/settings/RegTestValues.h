// Registry contents for tests, read and written with the platform's calls
// directly so that a test sees what really reached the database.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace vxtest {

struct RegRow {
    std::string name;
    DWORD dwType;
    std::string bytes;
    bool operator==(const RegRow&) const = default;
};
void PrintTo(const RegRow& row, std::ostream* pOut);

RegRow Text(const std::string& name, const std::string& text, DWORD dwType = REG_SZ);  // with its NUL
RegRow Dword(const std::string& name, DWORD dwValue);
RegRow Binary(const std::string& name, const std::string& bytes);

// Removes the root's database, then creates the key with exactly these
// values; no values leave the key missing.
void ResetKey(HKEY hRoot, const char* pszKey, const std::vector<RegRow>& rows);
// The key's values in enumeration order; empty when the key is missing.
std::vector<RegRow> ReadKey(HKEY hRoot, const char* pszKey);
bool KeyExists(HKEY hRoot, const char* pszKey);

}  // namespace vxtest
