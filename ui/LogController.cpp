/*
 * Reads the log key's values through a registry cache into display lines. A stamp of the log lets
 * the window skip re-reads when nothing changed. The two auto-delete settings and "Clear all"
 * write through their own cache in a nested scope, and that scope ends before Refresh opens
 * another cache to re-read.
 */
#include "ui/LogController.h"

#include "schedule/Log.h"
#include "settings/RegCache.h"
#include "shell/TextFormat.h"

void CLogController::Open() {
    AgeLog();
    // -1 makes Refresh's clamp pick the last line; the line after Open's Refresh then selects the
    // newest line, or -1 for an empty list.
    m_nSelected = -1;
    Refresh();
    m_nSelected = static_cast<int>(m_lines.size()) - 1;
}

bool CLogController::RefreshIfChanged() {
    if (ReadLogStamp() == m_stamp) return false;
    Refresh();
    return true;
}

void CLogController::Refresh() {
    // While set, SetDeleteAfterDays ignores edit changes, so showing the days read here does not
    // write them back.
    m_bFilling = true;
    // Taken first: a change during the read shows at the next check.
    m_stamp = ReadLogStamp();
    // For display only: the semaphore is held for the read and no longer.
    CRegCache cache;
    cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, FALSE);
    m_lines.clear();
    cache.Rewind();
    while (const RegValue* pValue = cache.Next()) {
        const std::optional<LogEntry> entry = ParseLogEntry(*pValue, &cache);
        if (!entry) continue;
        const SYSTEMTIME& st = entry->stTime;
        // "S" marks entries with a job number and "P" the rest. Job 3 at 2000-02-03 23:57:24 gives
        // "S 2000.02.03 23:57:24  " followed by the text.
        m_lines.push_back(Line{*pValue->pName,
                               StrPrintf("%c %04i.%02i.%02i %02i:%02i:%02i  ", entry->nJobNumber != 0 ? 'S' : 'P', st.wYear, st.wMonth,
                                         st.wDay, st.wHour, st.wMinute, st.wSecond) +
                                   *entry->pText,
                               *entry->pText});
    }
    // A selection past the new end moves to the last line; with no lines it becomes -1.
    if (m_nSelected >= static_cast<int>(m_lines.size()) || (m_nSelected < 0 && !m_lines.empty())) {
        m_nSelected = static_cast<int>(m_lines.size()) - 1;
    }
    RegValue onOff;
    // Preset to 1 so a missing value reads as on.
    onOff.dwValue = 1;
    cache.Get("DeleteWhenDone", &onOff);
    // Any non-DWORD value counts as on; only a DWORD 0 turns deletion off.
    m_bAutoDelete = onOff.nType != REG_DWORD || onOff.dwValue != 0;
    RegValue days;
    days.dwValue = kDefaultDeleteAfterDays;
    cache.Get("DeleteAfterDays", &days);
    // A non-DWORD value falls back to kDefaultDeleteAfterDays.
    m_nDeleteAfterDays = days.nType == REG_DWORD ? days.dwValue : kDefaultDeleteAfterDays;
    m_bFilling = false;
}

void CLogController::Select(int nLine) {
    if (nLine >= 0 && nLine < static_cast<int>(m_lines.size())) m_nSelected = nLine;
}

std::string CLogController::SelectedText() const {
    return m_nSelected >= 0 && m_nSelected < static_cast<int>(m_lines.size()) ? m_lines[static_cast<std::size_t>(m_nSelected)].strText
                                                                               : std::string();
}

void CLogController::SetAutoDelete(bool bOn) {
    {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, TRUE);
        cache.Set("DeleteWhenDone", REG_DWORD, bOn ? 1 : 0, "");
        cache.Flush();
    }
    Refresh();
}

void CLogController::SetDeleteAfterDays(const std::string& text) {
    if (m_bFilling) return;
    {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, TRUE);
        cache.Set("DeleteAfterDays", REG_DWORD, LeadingNumber(text), "");
        cache.Flush();
    }
    Refresh();
}

void CLogController::ClearAll() {
    {
        CRegCache cache;
        cache.Open(HKEY_CURRENT_USER, kLogKey, TRUE, TRUE);
        cache.Rewind();
        while (const RegValue* pValue = cache.Next()) {
            if (ParseLogEntry(*pValue, nullptr)) cache.Delete(*pValue->pName);
        }
        cache.Flush();
    }
    Refresh();
}
