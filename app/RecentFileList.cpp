/*
 * Keeps the recent-file paths in memory, newest first, and maps entry n to the registry value
 * "File" followed by n+1 for loading and saving.
 */
#include "app/RecentFileList.h"

#include <algorithm>

#include "settings/RegCache.h"

namespace {

// Index 0 becomes "File1" and index 4 becomes "File5".
std::string ValueName(std::size_t n) { return "File" + std::to_string(n + 1); }

}  // namespace

void CRecentFileList::Load(CRegCache& key) {
    m_entries.clear();
    for (std::size_t n = 0; n < kSize; ++n) {
        RegValue value;
        // A missing, non-string or empty value stops the reading, so a gap at File2 also drops
        // File3 and every value after it.
        if (key.Get(ValueName(n), &value) == nullptr || value.nType != REG_SZ || value.strText.empty()) break;
        m_entries.push_back(value.strText);
    }
}

void CRecentFileList::Save(CRegCache& key) const {
    for (std::size_t n = 0; n < kSize; ++n) {
        if (n < m_entries.size()) {
            key.Set(ValueName(n), REG_SZ, 0, m_entries[n]);
        } else if (key.Get(ValueName(n)) != nullptr) {
            key.Delete(ValueName(n));
        }
    }
}

void CRecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    // Removing any existing copy first keeps every path unique. Adding a sixth distinct path then
    // pushes the oldest entry past kSize, and the resize drops it.
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
    m_entries.insert(m_entries.begin(), path);
    if (m_entries.size() > kSize) m_entries.resize(kSize);
}

void CRecentFileList::Remove(std::size_t nIndex) {
    if (nIndex < m_entries.size()) m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(nIndex));
}
