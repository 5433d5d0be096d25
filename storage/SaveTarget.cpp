#include "storage/SaveTarget.h"

#include "platform/base/ErrorCodes.h"
#include "platform/files/File.h"
#include "shell/TextFormat.h"

namespace {

std::string FolderOf(const std::string& path) {
    std::string full = path;
    MakeFullPath(full);
    const std::size_t nSlash = full.rfind('/');
    return nSlash == std::string::npos ? std::string() : full.substr(0, nSlash + 1);
}

}  // namespace

CSaveTarget::~CSaveTarget() { Discard(); }

DWORD CSaveTarget::Create(const std::string& path) {
    Discard();
    m_path = path;
    const DWORD dwCode = m_file.CreateTempFile(FolderOf(path), "VXtmp", ".tmp", FALSE);
    m_tempPath = m_file.GetFilePath();
    m_bPending = dwCode == ERROR_SUCCESS;
    return dwCode;
}

DWORD CSaveTarget::Commit(std::string* pFunction) {
    m_file.Flush();
    m_file.Close();
    // rename replaces the target in one step: there is never a moment
    // without either file.
    if (!MoveFileEx(m_tempPath, m_path, MOVEFILE_REPLACE_EXISTING)) {
        const DWORD dwCode = GetLastError();
        *pFunction = "MoveFile(" + m_tempPath + ", " + m_path + ")";
        Discard();
        return dwCode;
    }
    m_bPending = false;
    return ERROR_SUCCESS;
}

void CSaveTarget::Discard() {
    if (!m_bPending) return;
    m_bPending = false;
    m_file.Abort();
    DeleteFile(m_tempPath);
}
