#include "storage/WrkFile.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ErrorCodes.h"
#include "platform/files/File.h"
#include "shell/MyException.h"
#include "shell/Reporter.h"
#include "shell/StringTable.h"
#include "shell/TextFormat.h"
#include "storage/IWorkFileView.h"
#include "storage/RecoveryJournal.h"
#include "storage/WrkLockGuard.h"

WrkFile::WrkFile() {
    DynMBlocks::InitHead(&m_formats);
    m_queue.queue.pNext = m_queue.queue.pPrev = &m_queue;
    InitLists();
    // The main thread's long reads (a save) share their work with a second thread.
    m_cursor.bSecondThread = true;
}

WrkFile::~WrkFile() { StopConvThread(); }

void WrkFile::InitLists() {
    DynMBlocks::InitHead(&m_formats);
    DynMBlocks::InitHead(&m_slices);
    for (int k = 0; k < 2; ++k) {
        DynMBlocks::InitHead(&m_streams[k]);
        DynMBlocks::InitHead(&m_frags[k]);
    }
}

void WrkFile::OpenWorkFiles(const std::string& folder) {
    StartConvThread();
    if (!m_worker.IsStarted()) return;
    auto create = [&folder](CFile64& file, const char* pszPrefix) {
        const DWORD dwError = file.CreateTempFile(folder, pszPrefix, ".tmp", TRUE);
        if (dwError == 0) return true;
        const std::string path = file.GetFilePath();
        file.SetFilePath("");
        ReportError(StrPrintf(LoadString(IDS_TMP_FOLDER_INVALID).c_str(), path.c_str(),
                              static_cast<unsigned long>(dwError), FormatMessage(dwError).c_str()),
                    FALSE);
        return false;
    };
    if (!create(*this, "~VXm")) return;
    ResetRecording();
    create(m_interm, "~VXi");
}

bool WrkFile::IsUsable() const {
    // A thread that ended after a failure still counts: what was stored
    // before the failure stays readable.
    return m_worker.IsStarted() && IsOpen() && m_interm.IsOpen();
}

bool WrkFile::AdoptFiles(WrkFile& donor) {
    if (&donor == this || !donor.IsUsable()) return false;
    // Neither conversion thread may touch the files while they change hands.
    donor.StopConvThread();
    StopConvThread();
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        CFile64::TakeOver(donor);
        m_interm.TakeOver(donor.m_interm);
        m_interm.ResetBlocks();
        m_queue.queue.pNext = m_queue.queue.pPrev = &m_queue;
        m_worker.DiscardConverted();
        m_strErrorText.clear();
        m_bFailed.store(false);
    }
    // The donor's objects keep the handle values but no longer own them.
    donor.SetFilePath("");
    donor.m_interm.SetFilePath("");
    StartConvThread();
    ResetRecording();
    return IsUsable();
}

std::string WrkFile::TakeErrorText() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::string text;
    text.swap(m_strErrorText);
    return text;
}

void WrkFile::SetView(IWorkFileView* pView) { m_pView.store(pView); }

void WrkFile::SetFailed(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_bFailed.store(true);
    m_strErrorText = text.substr(0, 519);
}

void WrkFile::ResetRecording() {
    if (m_worker.IsStarted()) {
        if (m_bFailed.load()) {
            // The thread ended with the failure. A new recording starts from
            // a clean state with a fresh thread, so that one full disk does
            // not disable recording for the rest of the run.
            StopConvThread();
            {
                std::lock_guard<std::recursive_mutex> lock(m_lock);
                m_queue.queue.pNext = m_queue.queue.pPrev = &m_queue;
                m_worker.DiscardConverted();
                m_interm.ResetBlocks();
                m_strErrorText.clear();
                m_bFailed.store(false);
            }
            StartConvThread();
        } else {
            m_worker.Reset();
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_pool.Reset();
    std::memset(&m_wfSrc, 0, sizeof(m_wfSrc));
    for (int i = 0; i < 3; ++i) {
        m_dDurations[i] = 0;
        m_ullTotals[i] = 0;
    }
    m_wfTarget = m_wfRequested;
    InitLists();
    m_ullLength = 0;
    m_ullReadPos = 0;
    m_cursor.Forget();
    m_nCurrentPeak = 0;
    m_levels.Reset();
    m_dwPendingLevel = 0;
    m_bEarliestValid = false;
    m_ullApproxLength = 0;
    m_bApproxLengthValid = true;
    m_bApproxDurationsValid = false;
    m_bFinished = true;
    m_bMixed = false;
    ResetNormalization();
    SetModified(FALSE);
    m_ullAppendPos = 0;
    m_cursor.Forget();
    if (m_pRecovery != nullptr) m_pRecovery->Reset();
}

void WrkFile::SetRecoveryJournal(CRecoveryJournal* pRecovery) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_pRecovery = pRecovery;
    m_interm.SetKeepAll(pRecovery != nullptr);
}

void WrkFile::WriteOutRecovery() {
    try {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_interm.WriteOutRecords();
    } catch (const CException&) {
        // The recording goes on; its record stops where its sound stopped
        // reaching the file.
        m_pRecovery->GiveUp();
        return;
    }
    m_pRecovery->WriteOut();
}

bool WrkFile::AdoptMainFile(const std::string& path) {
    const HFILE hFile = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY);
    if (hFile == HFILE_INVALID) return false;
    ULONGLONG ullLength = 0;
    if (!GetFileSizeEx(hFile, &ullLength)) {
        CloseFile(hFile);
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    CFile64::Close();  // our own fresh main file goes
    // Kept when it closes: the caller removes it once what it holds is safe.
    m_hFile = hFile;
    m_bCloseOnDelete = TRUE;
    SetFilePath(path);
    m_ullAppendPos = m_ullAdoptedLength = ullLength;
    return true;
}

bool WrkFile::WriteEventStoredAt(const CBH* pCbh, ULONGLONG ullMainPos) {
    if (ullMainPos > m_ullAdoptedLength || m_ullAdoptedLength - ullMainPos < pCbh->DL) return false;
    std::vector<BYTE> event(sizeof(CBH) + pCbh->DL);
    std::memcpy(event.data(), pCbh, sizeof(CBH));
    try {
        ReadMainDirect(ullMainPos, event.data() + sizeof(CBH), pCbh->DL);
    } catch (const CException& e) {
        ReportException(e);
        return false;
    }
    m_llPreStored = static_cast<LONGLONG>(ullMainPos);
    const bool bOk = WriteEvent(reinterpret_cast<const CBH*>(event.data()));
    m_llPreStored = -1;
    return bOk;
}

void WrkFile::SetRequestedFormat(const WAVEFORMATEX& wf) {
    m_wfRequested = wf;
    if (GetDataLength() == 0) m_wfTarget = wf;
}

void WrkFile::GetRecordFormat(WAVEFORMATEX* pwf, bool bNewRecording) const {
    *pwf = (!bNewRecording && m_wfSrc.wFormatTag != 0) ? m_wfSrc : m_wfRequested;
}

void WrkFile::SetMakeStereo(bool bMakeStereo) {
    m_bMakeStereo = bMakeStereo;
    Recalculate();
}

LONGLONG WrkFile::AppendMain(const void* pData, DWORD dwLength, bool bFlushing, bool* pbFlushDue) {
    const ULONGLONG ullPos = m_ullAppendPos;
    CFile64::Seek64(static_cast<LONGLONG>(ullPos), CFile::begin);
    if (pbFlushDue != nullptr) {
        *pbFlushDue = bFlushing && WriteCountingFlush(pData, dwLength);
    } else if (bFlushing) {
        WriteAndFlush(pData, dwLength);
    } else {
        CFile::Write(pData, dwLength);
    }
    // Only a complete write moves the append point: after a failed one the
    // next append overwrites what may have been half written.
    m_ullAppendPos = ullPos + dwLength;
    return static_cast<LONGLONG>(ullPos);
}

void WrkFile::ReadMainAt(WrkReadCursor& cursor, ULONGLONG ullPos, void* pBuf, DWORD dwCount) const {
    // Reading a recording walks many small blocks, those of input and
    // output interleaved in the file: they are served from a window of the
    // file. Bytes below the append point never change until the next reset,
    // so the window holds only those. A long run goes straight into place:
    // through the window it would be read twice as far and copied again.
    constexpr DWORD kWindow = 1u << 20;
    constexpr DWORD kWindowedRead = 64u << 10;
    std::vector<BYTE>& window = cursor.window;
    if (ullPos >= cursor.ullWindowPos && ullPos + dwCount <= cursor.ullWindowPos + window.size()) {
        std::memcpy(pBuf, window.data() + (ullPos - cursor.ullWindowPos), dwCount);
        return;
    }
    const ULONGLONG ullEnd = std::min<ULONGLONG>(ullPos + kWindow, cursor.ullAppendEnd);
    if (dwCount < kWindowedRead && ullEnd >= ullPos + dwCount) {
        window.resize(static_cast<std::size_t>(ullEnd - ullPos));
        cursor.ullWindowPos = ullPos;
        DWORD dwRead = 0;
        if (!ReadFileAt(m_hFile, window.data(), static_cast<DWORD>(window.size()), ullPos, &dwRead)) {
            window.clear();
            ThrowLastError();
        }
        window.resize(dwRead);
        if (dwRead >= dwCount) {
            std::memcpy(pBuf, window.data(), dwCount);
            return;
        }
    }
    ReadMainDirect(ullPos, pBuf, dwCount);
}

void WrkFile::ReadMainDirect(ULONGLONG ullPos, void* pBuf, DWORD dwCount) const {
    // A positioned read: it never moves the append point nor the handle's
    // position, so it needs no lock.
    DWORD dwRead = 0;
    if (!ReadFileAt(m_hFile, pBuf, dwCount, ullPos, &dwRead)) ThrowLastError();
    // A main file cut short outside our control reads as silence, not garbage.
    if (dwRead < dwCount) std::memset(static_cast<BYTE*>(pBuf) + dwRead, 0, dwCount - dwRead);
}

ULONGLONG WrkFile::GetAppendPos() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_ullAppendPos;
}

bool WrkFile::IsConvQueueEmpty() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return (m_queue.queue.pNext == &m_queue && m_worker.GetPendingBlocks() == 0) || m_bFailed.load();
}
