/*
 * Opens the semaphore, registered message and file mapping a driver-channel test shares with the
 * driver, each named through MakeObjectName. A failure is reported through ReportSystemError with
 * the failing call's name and GetLastError, and the open returns false. Link packs the opened
 * objects with the driver's reply and window into one DriverLink covering kSharedMemorySize. The
 * destructor releases whatever was opened.
 */
#include "tests/audio/DriverObjects.h"

#include "contract/ObjectNames.h"
#include "contract/SharedRecord.h"
#include "platform/base/ErrorCodes.h"
#include "platform/loop/Window.h"
#include "platform/named/FileMapping.h"
#include "platform/named/Semaphore.h"
#include "shell/Reporter.h"

CDriverObjects::~CDriverObjects() {
    // The view is unmapped before its mapping handle is closed.
    if (m_pShared != nullptr) UnmapViewOfFile(m_pShared);
    if (m_hMapping != nullptr) CloseHandle(m_hMapping);
    if (m_hSemShared != nullptr) CloseHandle(m_hSemShared);
}

bool CDriverObjects::OpenSharedSemaphore() {
    m_hSemShared = CreateSemaphore(1, 1, MakeObjectName(kSharedMemorySemaphoreLabel).c_str());
    if (m_hSemShared != nullptr) return true;
    ReportSystemError(GetLastError(), "CreateSemaphore(R)", TRUE);
    return false;
}

bool CDriverObjects::RegisterMessage() {
    m_uRegMsg = RegisterWindowMessage(MakeObjectName(kWindowsMessageLabel).c_str());
    if (m_uRegMsg != 0) return true;
    ReportSystemError(GetLastError(), "RegisterWindowMessage", TRUE);
    return false;
}

bool CDriverObjects::OpenSharedMemory() {
    m_hMapping = CreateFileMapping(PAGE_READWRITE, 0, kSharedMemorySize, MakeObjectName(kMemoryAreaLabel).c_str());
    if (m_hMapping == nullptr) {
        ReportSystemError(GetLastError(), "CreateFileMapping", TRUE);
        return false;
    }
    // Offset 0 and size 0 map the whole mapping.
    m_pShared = static_cast<BYTE*>(MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (m_pShared != nullptr) return true;
    ReportSystemError(GetLastError(), "MapViewOfFile", TRUE);
    return false;
}

DriverLink CDriverObjects::Link(DWORD dwDriverReply, HWND hDriverWnd) const {
    DriverLink link;
    link.pShared = m_pShared;
    link.cbShared = kSharedMemorySize;
    link.hSemShared = m_hSemShared;
    link.uRegMsg = m_uRegMsg;
    link.dwDriverReply = dwDriverReply;
    link.hDriverWnd = hDriverWnd;
    return link;
}
