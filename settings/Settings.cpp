/*
 * Every operation walks the table of rows. Each row maps a registry value name to its kind, its
 * key and the member that holds its text, so a new setting needs both a member and a row. Load
 * only reads the caches. Save calls Set for each row and then flushes both caches. Find looks a
 * setting up by its value name.
 */
#include "settings/Settings.h"

#include <cctype>
#include <cinttypes>
#include <cstring>

#include "shell/TextFormat.h"

namespace {

using Kind = CSettings::Kind;

}  // namespace

// Only the trace file's row is stored under the machine key; every other row uses the user key.
const CSettings::Row CSettings::kRows[CSettings::kCount] = {
    {kTraceFileValue, Kind::Text, true, &CSettings::strRMPFileName},
    {"RealDevIn", Kind::Text, false, &CSettings::strRealDevIn},
    {kRealDeviceValue, Kind::Text, false, &CSettings::strRealDevice},
    {"AppendMode", Kind::Number, false, &CSettings::strAppendMode},
    {"AutoStop", Kind::Number, false, &CSettings::strAutoStop},
    {"DefDir", Kind::Text, false, &CSettings::strDefDir},
    {"DrvAutoSw", Kind::Number, false, &CSettings::strDrvAutoSw},
    {"DrvUsePrfr", Kind::Number, false, &CSettings::strDrvUsePrfr},
    {"HighPriority", Kind::Number, false, &CSettings::strHighPriority},
    {"LastUsedDir", Kind::Text, false, &CSettings::strLastUsedDir},
    {"MakeStereo", Kind::Number, false, &CSettings::strMakeStereo},
    {"NotifyOff", Kind::Number, false, &CSettings::strNotifyOff},
    {"RMPIsOn", Kind::Number, false, &CSettings::strRMPIsOn},
    {"RMPNameSave", Kind::Text, false, &CSettings::strRMPNameSave},
    {"RcdSrcParm", Kind::Text, false, &CSettings::strRcdSrcParm},
    {"SaveDirType", Kind::Number, false, &CSettings::strSaveDirType},
    {"SchedDelDone", Kind::Number, false, &CSettings::strSchedDelDone},
    {"SliderStep", Kind::Text, false, &CSettings::strSliderStep},
    {"SysSounds", Kind::Number, false, &CSettings::strSysSounds},
    {"TmpDir", Kind::Text, false, &CSettings::strTmpDir},
    {"ViewMarkers", Kind::Number, false, &CSettings::strViewMarkers},
};

CSettings::CSettings(CRegCache& machineKey, CRegCache& userKey) : m_pMachineKey(&machineKey), m_pUserKey(&userKey) {
    for (const Row& row : kRows) {
        // Number settings start as "0", the same default that Load falls back to, so an object
        // that was never loaded already holds defaults.
        if (row.kind == Kind::Number) (this->*row.pText).push_back('0');
    }
}

CSettings& CSettings::operator=(const CSettings& other) {
    // Only the texts are copied; the cache pointers stay with this object.
    for (const Row& row : kRows) this->*row.pText = other.*row.pText;
    return *this;
}

void CSettings::Load() {
    for (const Row& row : kRows) {
        CRegCache& cache = row.bMachine ? *m_pMachineKey : *m_pUserKey;
        const int nKind = row.kind == Kind::Number ? REG_DWORD : REG_SZ;
        RegValue value;
        // The kind and a zero are preset because Get copies nothing for a missing value. A missing
        // setting therefore keeps this kind, reads as 0 or empty, and is not reported.
        value.nType = nKind;
        value.dwValue = 0;
        cache.Get(row.pszName, &value);
        // The kind only changes when the registry holds a value of another kind, for example a
        // REG_SZ where a number belongs.
        if (value.nType != nKind) {
            cache.ReportBadValue(row.pszName);
            value.nType = nKind;
            value.dwValue = 0;
            value.strText.clear();
        }
        // A number is turned back into decimal text, so a dwValue of 5 is held as "5".
        this->*row.pText = row.kind == Kind::Number ? StrPrintf("%" PRIu32, value.dwValue) : value.strText;
    }
}

void CSettings::Save() {
    for (const Row& row : kRows) {
        CRegCache& cache = row.bMachine ? *m_pMachineKey : *m_pUserKey;
        const std::string& text = this->*row.pText;
        if (row.kind == Kind::Number) {
            cache.Set(row.pszName, REG_DWORD, LeadingNumber(text), "");
        } else {
            cache.Set(row.pszName, REG_SZ, 0, text);
        }
    }
    // Each Flush writes its own key and releases the semaphore for it.
    m_pMachineKey->Flush();
    m_pUserKey->Flush();
}

std::string* CSettings::Find(const std::string& name) {
    for (const Row& row : kRows) {
        if (name == row.pszName) return &(this->*row.pText);
    }
    return nullptr;
}

// Both overloads share one lookup; the non-const Find only reads.
const std::string* CSettings::Find(const std::string& name) const { return const_cast<CSettings*>(this)->Find(name); }

double CSettings::ParseStep(const std::string& text) {
    double dValue = 0;
    double dDivisor = 1;
    double dMultiplier = 1;
    bool bDecimals = false;
    // Worked example "1.5m": the digits give 15, the one digit after "." makes the divisor 10, and
    // "m" sets the multiplier to 60, so the result is 60*15/10 = 90. An empty text gives 0.
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') {
            dValue = dValue * 10 + (ch - '0');
            if (bDecimals) dDivisor *= 10;
        } else if (ch == '.') {
            bDecimals = true;
        } else if (ch == 'm') {
            dMultiplier = 60;
        }
    }
    return dMultiplier * dValue / dDivisor;
}

