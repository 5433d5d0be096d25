// The shared objects through which the program instances and the driver
// talk, opened for a test of the driver channel: the shared-memory
// semaphore, the registered message and the mapped shared record, each
// failure reported with the failing call's name. In the program, start-up
// opens them (CVocaryxApp, through IAppSystem) and hands them to the
// channel. Main thread only.
#pragma once

#include "audio/DriverChannel.h"
#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"

class CDriverObjects {
public:
    CDriverObjects() = default;
    ~CDriverObjects();
    CDriverObjects(const CDriverObjects&) = delete;
    CDriverObjects& operator=(const CDriverObjects&) = delete;

    // Each creates or opens its object; on failure reports the call
    // ("CreateSemaphore(R)", "RegisterWindowMessage", "CreateFileMapping",
    // "MapViewOfFile") as a message box and returns false.
    bool OpenSharedSemaphore();
    bool RegisterMessage();
    bool OpenSharedMemory();

    HANDLE SharedSemaphore() const { return m_hSemShared; }
    UINT RegisteredMessage() const { return m_uRegMsg; }
    BYTE* SharedMemory() const { return m_pShared; }
    // The objects for the channel, with what the driver check found.
    DriverLink Link(DWORD dwDriverReply, HWND hDriverWnd) const;

private:
    HANDLE m_hSemShared = nullptr;
    UINT m_uRegMsg = 0;
    HANDLE m_hMapping = nullptr;
    BYTE* m_pShared = nullptr;
};
