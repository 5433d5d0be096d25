/*
 * Keeps the driver's state text in one file named driver.state in the runtime directory. A write
 * replaces the file whole, and a read returns at most 4096 bytes. A failure is silent: a write
 * that cannot open the file does nothing, and a read that cannot open it returns empty.
 */
#include "shell/DriverState.h"

#include "platform/files/File.h"

namespace {

std::string StatePath(const std::string& runtimeDir) { return runtimeDir + "/driver.state"; }

}  // namespace

void WriteDriverState(const std::string& runtimeDir, const std::string& text) {
    const HFILE hFile = CreateFile(StatePath(runtimeDir), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    if (hFile == HFILE_INVALID) return;
    DWORD nWritten = 0;
    // The number of bytes written is not checked.
    WriteFile(hFile, text.data(), static_cast<DWORD>(text.size()), &nWritten);
    CloseFile(hFile);
}

void RemoveDriverState(const std::string& runtimeDir) { DeleteFile(StatePath(runtimeDir)); }

std::string ReadDriverState(const std::string& runtimeDir) {
    const HFILE hFile = CreateFile(StatePath(runtimeDir), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (hFile == HFILE_INVALID) return {};
    // The file is read once, so any content beyond 4096 bytes is cut off.
    std::string text(4096, '\0');
    DWORD nRead = 0;
    // A failed read is treated as empty.
    if (!ReadFile(hFile, text.data(), static_cast<DWORD>(text.size()), &nRead)) nRead = 0;
    CloseFile(hFile);
    text.resize(nRead);
    return text;
}
