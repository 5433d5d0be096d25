#include "storage/SaveTarget.h"

#include "platform/base/ErrorCodes.h"

CSaveTarget::~CSaveTarget() { Discard(); }

DWORD CSaveTarget::Create(const std::string& path) {
    Discard();
    m_path = path;
    const BOOL bOk = m_replace.Begin(path);
    const DWORD dwCode = bOk ? ERROR_SUCCESS : GetLastError();
    m_tempPath = m_replace.GetTempPath();
    if (bOk) {
        m_file.m_hFile = m_replace.GetHandle();
        m_file.SetFilePath(m_replace.DescribeFiles());
    }
    m_bPending = bOk != FALSE;
    return dwCode;
}

DWORD CSaveTarget::Commit(std::string* pFunction) {
    // The replace flushes the data, renames the file over the target in one
    // step (there is never a moment without either file) and flushes the
    // folder.
    m_file.m_hFile = HFILE_INVALID;
    m_bPending = false;
    if (!m_replace.Commit()) {
        *pFunction = "MoveFile(" + m_replace.GetTempPath() + ", " + m_path + ")";
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

void CSaveTarget::Discard() {
    if (!m_bPending) return;
    m_bPending = false;
    m_file.m_hFile = HFILE_INVALID;
    m_replace.Abort();
}
