// The recent-file list of the "File" menu: the last 5 documents, newest
// first, kept in the registry under the company key as "File1" ... "File5".
// Main thread only.
#pragma once

#include <string>
#include <vector>

class CRegCache;

inline constexpr const char* kRecentFileKey = "Software\\Zarvelle\\Vocaryx\\Recent File List";

class CRecentFileList {
public:
    static constexpr std::size_t kSize = 5;

    // Reads the entries from the key; empty and missing values end the list.
    void Load(CRegCache& key);
    // Puts the entries into the key (the caller flushes it); values beyond
    // the list are deleted.
    void Save(CRegCache& key) const;

    // Puts path on top; an entry already there moves up, the oldest drops.
    void Add(const std::string& path);
    void Remove(std::size_t nIndex);
    const std::vector<std::string>& Entries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
};
