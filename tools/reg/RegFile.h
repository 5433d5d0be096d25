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
    int nLine = 0;         // where the value starts in the file read; 0 when not read
    // The same value, wherever it stood.
    bool operator==(const RegFileValue& other) const {
        return name == other.name && bDelete == other.bDelete && dwType == other.dwType && data == other.data;
    }
};

struct RegFileKey {
    std::string path;  // with its root: "HKEY_CURRENT_USER\Software\..."
    std::vector<RegFileValue> values;
    int nLine = 0;     // the key line in the file read
};

// The whole file text, keys in the order given.
std::string WriteRegFile(const std::vector<RegFileKey>& keys);

// Reads a whole file text; on failure returns false with a message that
// names the line ("line 4: ..."), and *pKeys is unspecified. A NUL inside a
// key or value name is refused: the registry would cut the name there.
bool ParseRegFile(const std::string& text, std::vector<RegFileKey>* pKeys, std::string* pError);
