/*
 * Runs a command line in the style of reg.exe over the program's registry layer. RunRegTool picks
 * the verb, parses the switches into Options, takes the registry lock and calls Query, Add,
 * Delete, Export or Import. Those commands open keys through OpenKey and report failed calls
 * through Failed. Bad usage anywhere is thrown as UsageError and becomes a message followed by the
 * usage text, with kRegExitUsage. Export walks a key tree into RegFileKey records and writes them
 * with WriteRegFile. Import parses such a file, checks every key name, then writes all keys inside
 * one transaction per root, rolling back on any failure before commit.
 */
#include "tools/reg/RegTool.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "platform/base/ErrorCodes.h"
#include "platform/files/File.h"
#include "platform/files/SafeReplace.h"
#include "platform/registry/Registry.h"
#include "platform/named/Semaphore.h"
#include "settings/RegCache.h"
#include "settings/RegistryLock.h"
#include "shell/TextFormat.h"
#include "tools/reg/RegFile.h"

// Printed for help and after every usage error.
const char* const kRegToolUsage =
    "Usage:\n"
    "  vocaryx-reg query  KEY [/v NAME | /ve]\n"
    "  vocaryx-reg add    KEY (/v NAME | /ve) [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA] [/f]\n"
    "  vocaryx-reg delete KEY (/v NAME | /ve) [/f]\n"
    "  vocaryx-reg export KEY FILE [/y]\n"
    "  vocaryx-reg import FILE\n"
    "  vocaryx-reg --help | --version\n"
    "KEY starts with HKCU\\ or HKLM\\ (or HKEY_CURRENT_USER\\, HKEY_LOCAL_MACHINE\\).\n"
    "Exit status: 0 success, 1 a key or value does not exist or the operation failed, 2 bad usage.\n";

namespace {

// The message for ERROR_FILE_NOT_FOUND, used for a missing key and a missing value alike.
constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

// Thrown by the option and argument checks and caught in RunRegTool, which turns it into the usage
// exit.
class UsageError {
public:
    explicit UsageError(std::string text) : m_text(std::move(text)) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

struct KeyName {
    // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE after a successful ParseKeyName.
    HKEY hRoot = 0;
    std::string subKey;   // without leading or trailing backslash
    std::string display;  // "HKEY_CURRENT_USER\Software\..."
};

// False for a key outside the two roots the program uses.
bool ParseKeyName(const std::string& text, KeyName* pKey) {
    // The root is the text before the first backslash, matched without case. "hkcu\Software\X\\"
    // gives subKey "Software\X" once the trailing backslashes are removed.
    const std::size_t nSep = text.find('\\');
    const std::string root = text.substr(0, nSep);
    if (EqualsNoCase(root, "HKCU") || EqualsNoCase(root, "HKEY_CURRENT_USER")) {
        pKey->hRoot = HKEY_CURRENT_USER;
    } else if (EqualsNoCase(root, "HKLM") || EqualsNoCase(root, "HKEY_LOCAL_MACHINE")) {
        pKey->hRoot = HKEY_LOCAL_MACHINE;
    } else {
        return false;
    }
    pKey->subKey = nSep == std::string::npos ? "" : text.substr(nSep + 1);
    while (!pKey->subKey.empty() && pKey->subKey.back() == '\\') pKey->subKey.pop_back();
    const std::string rootText = RegRootText(pKey->hRoot);
    // RegRootText ends with a separator, which is cut when the key is the root itself, so a bare
    // "HKCU" displays without a trailing backslash.
    pKey->display = pKey->subKey.empty() ? rootText.substr(0, rootText.size() - 1) : rootText + pKey->subKey;
    return true;
}

// The command line after the verb: positional words and switches.
struct Options {
    // Arguments not taken as switches or switch values, in order; for every verb but import the
    // first is KEY.
    std::vector<std::string> words;
    // Set by /v or /ve; /ve leaves name empty, which means the unnamed value.
    bool bHaveName = false;
    std::string name;
    // Used when /t is absent.
    std::string type = "REG_SZ";
    std::string data;
    // /f: no overwrite or delete question.
    bool bForce = false;
    // /y: overwrite an existing export file without asking.
    bool bOverwriteFile = false;
};

Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    // Starts at 1 to skip the verb. Switches match without case and may come anywhere among the
    // words.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the following argument as this switch's value; at the end of the list it is a
        // usage error.
        auto NextArg = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            return args[++i];
        };
        if (EqualsNoCase(arg, "/v")) {
            if (options.bHaveName) throw UsageError("the value name is given twice");
            options.bHaveName = true;
            options.name = NextArg();
        } else if (EqualsNoCase(arg, "/ve")) {
            if (options.bHaveName) throw UsageError("the value name is given twice");
            options.bHaveName = true;
            options.name.clear();
        } else if (EqualsNoCase(arg, "/t")) {
            options.type = NextArg();
        } else if (EqualsNoCase(arg, "/d")) {
            options.data = NextArg();
        } else if (EqualsNoCase(arg, "/f")) {
            options.bForce = true;
        } else if (EqualsNoCase(arg, "/y")) {
            options.bOverwriteFile = true;
        } else if (arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) == std::string::npos && arg.size() < 4) {
            throw UsageError("unknown switch " + arg);
        } else {
            options.words.push_back(arg);
        }
    }
    return options;
}

KeyName KeyArg(const Options& options, std::size_t nWords) {
    // The count must match exactly: query, add and delete take the key alone, export the key and
    // the file.
    if (options.words.size() != nWords) throw UsageError("wrong number of arguments");
    KeyName key;
    if (!ParseKeyName(options.words[0], &key)) throw UsageError("invalid key name " + options.words[0]);
    return key;
}

class OpenKey {
public:
    // Closes the handle when the wrapper goes out of scope, so every early return releases it.
    ~OpenKey() {
        if (m_hKey != 0) RegCloseKey(m_hKey);
    }
    // Passed as the out-parameter of the open and create calls.
    HKEY* Out() { return &m_hKey; }
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = 0;
};

// The system's text for a failed call, with the database and its reason
// when the database failed.
std::string SystemText(LONG nError) {
    // The system text, with RegLastFailureDetail appended in parentheses when it is not empty.
    std::string text = FormatMessage(static_cast<DWORD>(nError));
    const std::string detail = RegLastFailureDetail();
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

// 1 with the message for a failed call: "not found" for a missing key or
// value, the system's text for anything else.
int Failed(LONG nError, std::ostream& err) {
    // Returns kRegExitFailed, the exit status 1 in the usage text.
    err << (nError == static_cast<LONG>(ERROR_FILE_NOT_FOUND) ? std::string(kNotFound) : "ERROR: " + SystemText(nError)) << "\n";
    return kRegExitFailed;
}

bool AskYes(const std::string& question, std::ostream& out, std::istream& in) {
    out << question << " " << std::flush;
    std::string answer;
    // End of input counts as No, so a run with no answer cancels.
    if (!std::getline(in, answer)) return false;
    // Only the first character matters: "yes" and "Y" agree, an empty line does not.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::string TypeName(DWORD dwType) {
    switch (dwType) {
        case REG_NONE: return "REG_NONE";
        case REG_SZ: return "REG_SZ";
        case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
        case REG_BINARY: return "REG_BINARY";
        case REG_DWORD: return "REG_DWORD";
        case REG_MULTI_SZ: return "REG_MULTI_SZ";
        // Other type numbers are shown in decimal, e.g. "REG_TYPE_11".
        default: return "REG_TYPE_" + std::to_string(dwType);
    }
}

std::string DataText(DWORD dwType, const std::string& data) {
    // Strings stop at the first NUL, so the closing NUL is not printed.
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ) return data.substr(0, data.find('\0'));
    if (dwType == REG_DWORD && data.size() == 4) {
        DWORD dw = 0;
        // Read as little-endian and printed like 0x2a with no padding; a REG_DWORD of another size
        // falls through to hex.
        for (int i = 3; i >= 0; --i) dw = (dw << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
        char sz[16];
        std::snprintf(sz, sizeof(sz), "0x%" PRIx32, dw);
        return sz;
    }
    if (dwType == REG_MULTI_SZ) {
        std::string text = data;
        while (!text.empty() && text.back() == '\0') text.pop_back();
        std::string shown;
        for (const char ch : text) shown += ch == '\0' ? std::string("\\0") : std::string(1, ch);
        return shown;
    }
    // Every other type, REG_BINARY included, is printed as upper-case hex with no separators.
    std::string hex;
    char sz[4];
    for (const char ch : data) {
        std::snprintf(sz, sizeof(sz), "%02X", static_cast<unsigned char>(ch));
        hex += sz;
    }
    return hex;
}

std::string ValueLine(const std::string& name, DWORD dwType, const std::string& data) {
    // Fields are separated by four spaces, and the unnamed value shows as (Default).
    return "    " + (name.empty() ? std::string("(Default)") : name) + "    " + TypeName(dwType) + "    " + DataText(dwType, data);
}

LONG QueryValue(HKEY hKey, const std::string& name, DWORD* pdwType, std::string* pData) {
    DWORD cb = 0;
    // The first call only asks for the size. The second reads into a buffer of that size, and the
    // data is then cut to the size the second call reports.
    LONG n = RegQueryValueEx(hKey, name.c_str(), pdwType, nullptr, &cb);
    if (n != ERROR_SUCCESS) return n;
    pData->assign(cb, '\0');
    n = RegQueryValueEx(hKey, name.c_str(), pdwType, reinterpret_cast<BYTE*>(pData->data()), &cb);
    pData->resize(cb);
    return n;
}

// Every value of an open key, in enumeration order.
LONG ReadValues(HKEY hKey, std::vector<RegFileValue>* pValues) {
    DWORD cValues = 0, cchMaxName = 0, cbMaxData = 0;
    // The longest name and data sizes set up one buffer pair that is reused for every value.
    LONG n = RegQueryInfoKey(hKey, nullptr, nullptr, &cValues, &cchMaxName, &cbMaxData);
    if (n != ERROR_SUCCESS) return n;
    // One more than the longest name, for the terminating NUL.
    std::vector<char> name(cchMaxName + 1);
    std::string data(cbMaxData, '\0');
    for (DWORD i = 0; i < cValues; ++i) {
        // Both sizes are in-out, so they are reset to the full buffer sizes before each call.
        DWORD cchName = static_cast<DWORD>(name.size());
        DWORD cbData = static_cast<DWORD>(data.size());
        RegFileValue value;
        n = RegEnumValue(hKey, i, name.data(), &cchName, &value.dwType, reinterpret_cast<BYTE*>(data.data()), &cbData);
        // On a failure the values read before it stay in *pValues.
        if (n != ERROR_SUCCESS) return n;
        value.name.assign(name.data(), cchName);
        value.data = data.substr(0, cbData);
        pValues->push_back(std::move(value));
    }
    return ERROR_SUCCESS;
}

LONG ReadSubKeys(HKEY hKey, std::vector<std::string>* pNames) {
    DWORD cSubKeys = 0, cchMax = 0;
    LONG n = RegQueryInfoKey(hKey, &cSubKeys, &cchMax, nullptr, nullptr, nullptr);
    if (n != ERROR_SUCCESS) return n;
    std::vector<char> name(cchMax + 1);
    for (DWORD i = 0; i < cSubKeys; ++i) {
        // Reset to the full buffer size before each call, since the call returns the name's length
        // in it.
        DWORD cch = static_cast<DWORD>(name.size());
        n = RegEnumKeyEx(hKey, i, name.data(), &cch);
        if (n != ERROR_SUCCESS) return n;
        pNames->emplace_back(name.data(), cch);
    }
    return ERROR_SUCCESS;
}

// The key and everything below it, parents before children.
LONG CollectKey(HKEY hKey, const std::string& display, std::vector<RegFileKey>* pKeys) {
    // The key's record is added before its values and before any child, so parents come before
    // children: A with child B gives A, then A\B.
    pKeys->push_back(RegFileKey{display, {}});
    LONG n = ReadValues(hKey, &pKeys->back().values);
    if (n != ERROR_SUCCESS) return n;
    std::vector<std::string> subKeys;
    n = ReadSubKeys(hKey, &subKeys);
    if (n != ERROR_SUCCESS) return n;
    for (const std::string& subKey : subKeys) {
        OpenKey child;
        // A subkey that cannot be opened fails the whole walk, like any read error.
        n = RegOpenKeyEx(hKey, subKey.c_str(), 0, KEY_READ, child.Out());
        if (n == ERROR_SUCCESS) n = CollectKey(child.Get(), display + "\\" + subKey, pKeys);
        if (n != ERROR_SUCCESS) return n;
    }
    return ERROR_SUCCESS;
}

int Query(const Options& options, std::ostream& out, std::ostream& err) {
    const KeyName key = KeyArg(options, 1);
    OpenKey hKey;
    LONG n = RegOpenKeyEx(key.hRoot, key.subKey.c_str(), 0, KEY_READ, hKey.Out());
    if (n != ERROR_SUCCESS) return Failed(n, err);
    // Output is built in a buffer and written only at the end, so a failure prints nothing but the
    // error.
    std::ostringstream text;
    text << "\n" << key.display << "\n";
    if (options.bHaveName) {
        DWORD dwType = 0;
        std::string data;
        n = QueryValue(hKey.Get(), options.name, &dwType, &data);
        if (n != ERROR_SUCCESS) return Failed(n, err);
        // For a named value the output is the key line and that one value line, between blank
        // lines.
        text << ValueLine(options.name, dwType, data) << "\n\n";
    } else {
        std::vector<RegFileValue> values;
        std::vector<std::string> subKeys;
        n = ReadValues(hKey.Get(), &values);
        if (n == ERROR_SUCCESS) n = ReadSubKeys(hKey.Get(), &subKeys);
        if (n != ERROR_SUCCESS) return Failed(n, err);
        // Values come first, then a blank line, then each subkey as a full path.
        for (const RegFileValue& value : values) text << ValueLine(value.name, value.dwType, value.data) << "\n";
        text << "\n";
        for (const std::string& subKey : subKeys) text << key.display << "\\" << subKey << "\n";
    }
    out << text.str();
    return kRegExitOk;
}

std::string DwordBytes(const std::string& text) {
    std::size_t nUsed = 0;
    unsigned long long nValue = 0;
    try {
        // Base 0 accepts decimal, 0x hex and leading-0 octal: "42", "0x2a" and "052" all give 42.
        nValue = std::stoull(text, &nUsed, 0);
    } catch (const std::exception&) {
        throw UsageError("invalid REG_DWORD data " + text);
    }
    // Trailing text and values above 32 bits are refused. So are a leading sign or space, which
    // stoull would otherwise skip or accept.
    if (nUsed != text.size() || nValue > 0xFFFFFFFFull || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        throw UsageError("invalid REG_DWORD data " + text);
    }
    const DWORD dw = static_cast<DWORD>(nValue);
    // The four bytes of the DWORD in memory order.
    return std::string(reinterpret_cast<const char*>(&dw), sizeof(dw));
}

int Add(const Options& options, std::ostream& out, std::ostream& err, std::istream& in) {
    const KeyName key = KeyArg(options, 1);
    if (!options.bHaveName) throw UsageError("add needs /v NAME or /ve");
    DWORD dwType = REG_SZ;
    std::string data;
    if (EqualsNoCase(options.type, "REG_SZ") || EqualsNoCase(options.type, "REG_EXPAND_SZ")) {
        dwType = EqualsNoCase(options.type, "REG_SZ") ? REG_SZ : REG_EXPAND_SZ;
        // String data is stored with its closing NUL, which DataText cuts again when printing.
        data = options.data + '\0';
    } else if (EqualsNoCase(options.type, "REG_DWORD")) {
        dwType = REG_DWORD;
        // An empty /d stores 0.
        data = DwordBytes(options.data.empty() ? "0" : options.data);
    } else {
        throw UsageError("unsupported type " + options.type);
    }
    // Checked after the type, so a bad /t is reported first; a value directly under HKCU or HKLM
    // is refused.
    if (key.subKey.empty()) throw UsageError("values are kept in keys below the root");
    OpenKey hKey;
    // Creates the key path when it is missing; the key stays even if the question below is then
    // declined.
    LONG n = RegCreateKeyEx(key.hRoot, key.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, hKey.Out(), nullptr);
    if (n != ERROR_SUCCESS) return Failed(n, err);
    if (!options.bForce) {
        DWORD dwOld = 0;
        std::string old;
        // The question is only asked when the value already exists.
        if (QueryValue(hKey.Get(), options.name, &dwOld, &old) == ERROR_SUCCESS &&
            !AskYes("Value " + (options.name.empty() ? std::string("(Default)") : options.name) + " exists, overwrite(Yes/No)?", out, in)) {
            out << "The operation was cancelled.\n";
            // A declined question exits with 1, like a failed operation.
            return kRegExitFailed;
        }
    }
    n = RegSetValueEx(hKey.Get(), options.name.c_str(), dwType, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    if (n != ERROR_SUCCESS) return Failed(n, err);
    out << kDone << "\n";
    return kRegExitOk;
}

int Delete(const Options& options, std::ostream& out, std::ostream& err, std::istream& in) {
    const KeyName key = KeyArg(options, 1);
    if (!options.bHaveName) throw UsageError("delete needs /v NAME or /ve");
    OpenKey hKey;
    LONG n = RegOpenKeyEx(key.hRoot, key.subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, hKey.Out());
    if (n != ERROR_SUCCESS) return Failed(n, err);
    DWORD dwType = 0;
    std::string data;
    // The value must exist, so a missing one gets the not-found message before any question.
    n = QueryValue(hKey.Get(), options.name, &dwType, &data);
    if (n != ERROR_SUCCESS) return Failed(n, err);
    if (!options.bForce &&
        !AskYes("Delete the registry value " + (options.name.empty() ? std::string("(Default)") : options.name) + " (Yes/No)?", out, in)) {
        out << "The operation was cancelled.\n";
        return kRegExitFailed;
    }
    n = RegDeleteValue(hKey.Get(), options.name.c_str());
    if (n != ERROR_SUCCESS) return Failed(n, err);
    out << kDone << "\n";
    return kRegExitOk;
}

int Export(const Options& options, std::ostream& out, std::ostream& err, std::istream& in) {
    const KeyName key = KeyArg(options, 2);
    // words[1] is the output file.
    const std::string& file = options.words[1];
    std::vector<RegFileKey> keys;
    {
        // The key handle is closed at the end of this block, before any file work starts.
        OpenKey hKey;
        LONG n = RegOpenKeyEx(key.hRoot, key.subKey.c_str(), 0, KEY_READ, hKey.Out());
        if (n == ERROR_SUCCESS) n = CollectKey(hKey.Get(), key.display, &keys);
        if (n != ERROR_SUCCESS) return Failed(n, err);
    }
    std::error_code ec;
    // If the exists check itself fails (ec set), the file counts as absent and is written without
    // a question.
    if (std::filesystem::exists(file, ec) && !options.bOverwriteFile &&
        !AskYes("File " + file + " already exists. Overwrite (Yes/No)?", out, in)) {
        out << "The operation was cancelled.\n";
        return kRegExitFailed;
    }
    // A failed export never leaves a half-written file in the target's place.
    const std::string text = WriteRegFile(keys);
    CSafeReplace replace;
    // Begin, Write and Commit run in that order, and the first one that fails stops the chain; its
    // message comes from ErrorText.
    if (!replace.Begin(file) || !replace.Write(text.data(), static_cast<DWORD>(text.size())) || !replace.Commit()) {
        err << "ERROR: " << replace.ErrorText() << "\n";
        return kRegExitFailed;
    }
    out << kDone << "\n";
    return kRegExitOk;
}

// Takes back every transaction begun by an import that failed.
void RollBack(const std::vector<HKEY>& roots) {
    // Every root listed is rolled back; results of the rollback calls are not checked.
    for (const HKEY hRoot : roots) RegRollbackTransaction(hRoot);
}

// Writes one key's values inside the import's transaction; false with the
// message (line and what is wrong) on the first failure.
bool ImportKey(const RegFileKey& key, const KeyName& name, std::string* pWhy) {
    OpenKey hKey;
    // The key is created when missing; ERROR_INVALID_NAME is reported as the key-part length rule.
    LONG n = RegCreateKeyEx(name.hRoot, name.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, hKey.Out(), nullptr);
    if (n != ERROR_SUCCESS) {
        *pWhy = "line " + std::to_string(key.nLine) + ": cannot create the key \"" + key.path + "\": " +
                (n == static_cast<LONG>(ERROR_INVALID_NAME) ? std::string("each part of a key name must have 1 to 255 characters")
                                                            : SystemText(n));
        return false;
    }
    for (const RegFileValue& value : key.values) {
        if (value.bDelete) {
            n = RegDeleteValue(hKey.Get(), value.name.c_str());
            // Deleting a value that is not there counts as done, so a file with the - form can be
            // imported more than once.
            if (n == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) n = ERROR_SUCCESS;
        } else {
            n = RegSetValueEx(hKey.Get(), value.name.c_str(), value.dwType, reinterpret_cast<const BYTE*>(value.data.data()),
                              static_cast<DWORD>(value.data.size()));
        }
        // value.nLine points the message at the line where the value starts.
        if (n != ERROR_SUCCESS) {
            *pWhy = "line " + std::to_string(value.nLine) + ": cannot " + (value.bDelete ? "delete" : "set") + " the value \"" +
                    value.name + "\": " +
                    (n == static_cast<LONG>(ERROR_INVALID_PARAMETER) ? std::string("the name or the data is too long") : SystemText(n));
            return false;
        }
    }
    return true;
}

// The whole file is checked, then written in one transaction per database:
// a bad file, a failed write or a killed import changes nothing.
int Import(const Options& options, std::ostream& out, std::ostream& err) {
    // /v, /ve or a word count other than one are usage errors; other switches such as /f are
    // accepted and have no effect here.
    if (options.words.size() != 1 || options.bHaveName) throw UsageError("import needs exactly one FILE");
    const std::string& file = options.words[0];
    // Read in binary, so line ends reach ParseRegFile unchanged and it removes the CR itself.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        err << "ERROR: cannot open " << file << "\n";
        return kRegExitFailed;
    }
    std::stringstream text;
    text << stream.rdbuf();
    std::vector<RegFileKey> keys;
    std::string why;
    if (!ParseRegFile(text.str(), &keys, &why)) {
        err << "ERROR: " << file << ": " << why << "\n";
        return kRegExitFailed;
    }
    std::vector<KeyName> names;
    std::vector<HKEY> roots;
    for (const RegFileKey& key : keys) {
        KeyName name;
        // Every key name is checked before any transaction begins, so a bad name changes nothing.
        // The root itself is refused, as in add.
        if (!ParseKeyName(key.path, &name) || name.subKey.empty()) {
            err << "ERROR: " << file << ": line " << key.nLine << ": key \"" << key.path
                << "\" is not below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE\n";
            return kRegExitFailed;
        }
        // Each root is kept once, in the order first seen, so there are at most two transactions.
        if (std::find(roots.begin(), roots.end(), name.hRoot) == roots.end()) roots.push_back(name.hRoot);
        names.push_back(name);
    }
    std::vector<HKEY> begun;
    for (const HKEY hRoot : roots) {
        const LONG n = RegBeginTransaction(hRoot);
        if (n != ERROR_SUCCESS) {
            // The message text is taken before the rollback, so it describes the begin call that
            // failed.
            const std::string systemText = SystemText(n);
            RollBack(begun);
            err << "ERROR: " << file << ": cannot write to " << RegRootText(hRoot) << ": " << systemText << "\n";
            return kRegExitFailed;
        }
        begun.push_back(hRoot);
    }
    // keys and names line up index for index.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!ImportKey(keys[i], names[i], &why)) {
            RollBack(begun);
            err << "ERROR: " << file << ": " << why << "\n";
            return kRegExitFailed;
        }
    }
    // Two databases cannot commit as one; each commits whole.
    for (std::size_t i = 0; i < begun.size(); ++i) {
        const LONG n = RegCommitTransaction(begun[i]);
        if (n != ERROR_SUCCESS) {
            const std::string systemText = SystemText(n);
            // Roots before i have already committed and stay so; only those after it are rolled
            // back. With HKCU first and HKLM second, a failed HKLM commit keeps the HKCU changes.
            RollBack(std::vector<HKEY>(begun.begin() + static_cast<std::ptrdiff_t>(i) + 1, begun.end()));
            err << "ERROR: " << file << ": cannot write to " << RegRootText(begun[i]) << ": " << systemText << "\n";
            return kRegExitFailed;
        }
    }
    out << kDone << "\n";
    return kRegExitOk;
}

}  // namespace

int RunRegTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
    // Help is given only when it is the sole argument; "query --help" treats --help as a word and
    // fails the argument count.
    if (args.size() == 1 && (args[0] == "/?" || args[0] == "-h" || args[0] == "--help")) {
        out << kRegToolUsage;
        return kRegExitOk;
    }
    try {
        if (args.empty()) throw UsageError("no command");
        // Switches are parsed before the verb is checked, so a bad switch is reported even with an
        // unknown verb.
        const Options options = ParseOptions(args);
        const std::string& verb = args[0];
        enum class Verb { Query, Add, Delete, Export, Import } command;
        if (EqualsNoCase(verb, "query")) {
            command = Verb::Query;
        } else if (EqualsNoCase(verb, "add")) {
            command = Verb::Add;
        } else if (EqualsNoCase(verb, "delete")) {
            command = Verb::Delete;
        } else if (EqualsNoCase(verb, "export")) {
            command = Verb::Export;
        } else if (EqualsNoCase(verb, "import")) {
            command = Verb::Import;
        } else {
            throw UsageError("unknown command " + verb);
        }
        // Held for the whole command, so that it is safe while the program runs.
        CRegistryLock lock;
        // Taken only after the whole command line is accepted, so usage errors never wait on the
        // lock. Every verb takes it, query included.
        if (!lock.Take()) {
            err << "ERROR: cannot take the registry lock: " << lock.ErrorText() << "\n";
            return kRegExitFailed;
        }
        // Every verb returns from here; the final return is reached only after a caught
        // UsageError.
        switch (command) {
            case Verb::Query: return Query(options, out, err);
            case Verb::Add: return Add(options, out, err, in);
            case Verb::Delete: return Delete(options, out, err, in);
            case Verb::Export: return Export(options, out, err, in);
            case Verb::Import: return Import(options, out, err);
        }
    } catch (const UsageError& e) {
        // The reason is followed by the full usage text.
        err << "ERROR: Invalid syntax: " << e.Text() << "\n" << kRegToolUsage;
    }
    return kRegExitUsage;
}
