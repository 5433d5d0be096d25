// The "REGEDIT4" text form of registry keys, as written by export and read
// by import: a header line, then per key a "[full key path]" line and one
// line per value ("name"="text", dword:0000002a, hex(N):01,02 or - to
// delete), with "@" for the unnamed value.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

struct RegFileValue {
    std::string name;
    bool bDelete = false;  // "name"=- : remove the value
    DWORD dwType = 0;
    std::string data;      // the value's bytes, as the registry keeps them
    bool operator==(const RegFileValue&) const = default;
};

struct RegFileKey {
    std::string path;  // with its root: "HKEY_CURRENT_USER\Software\..."
    std::vector<RegFileValue> values;
};

// The whole file text, keys in the order given.
std::string WriteRegFile(const std::vector<RegFileKey>& keys);

// Reads a whole file text; on failure returns false with a message that
// names the line, and *pKeys is unspecified.
bool ParseRegFile(const std::string& text, std::vector<RegFileKey>* pKeys, std::string* pError);
