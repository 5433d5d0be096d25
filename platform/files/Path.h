// Path services of the file system.
#pragma once

#include <string>
#include <vector>

// Makes a path absolute without touching the file system: a relative path is
// taken from the current directory, "." and ".." are resolved by name and
// repeated slashes folded. Empty when the current directory is unknown.
std::string GetFullPathName(const std::string& path);

// Linux has no short names: the existing path unchanged, empty when the path
// does not exist (with the last error set).
std::string GetShortPathName(const std::string& path);

// Any thread. The names (without the folder) of the regular files in folder
// whose name starts with prefix, in no particular order; empty when the
// folder cannot be read.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& prefix);
