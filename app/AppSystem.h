// The system calls of start-up, shutdown and the driver check, behind one
// interface so that tests can fail any of them and see their order. The
// program uses CPlatformAppSystem. Main thread only.
#pragma once

#include <string>

#include "platform/base/Handle.h"
#include "platform/base/WinTypes.h"
#include "platform/desktop/SessionInhibitor.h"
#include "platform/loop/Messages.h"
#include "platform/named/InstanceLock.h"

class IAppSystem {
public:
    virtual ~IAppSystem() = default;

    // A named semaphore with initial and maximum count 1, created or opened.
    virtual HANDLE CreateSemaphore(const std::string& name) = 0;
    virtual DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) = 0;
    // Releases by 1.
    virtual BOOL ReleaseSemaphore(HANDLE hSemaphore) = 0;
    virtual BOOL CloseHandle(HANDLE hObject) = 0;
    virtual UINT RegisterWindowMessage(const std::string& name) = 0;
    // A named read-write mapping of dwSize bytes, created or opened.
    virtual HANDLE CreateFileMapping(const std::string& name, DWORD dwSize) = 0;
    // All of the mapping, for full access.
    virtual void* MapViewOfFile(HANDLE hMapping) = 0;
    virtual BOOL UnmapViewOfFile(void* pView) = 0;
    // The calling (main) thread's priority, THREAD_PRIORITY_*.
    virtual BOOL SetThreadPriority(int nPriority) = 0;
    // Empty when unknown.
    virtual std::string GetCurrentDirectory() = 0;
    virtual BOOL SetCurrentDirectory(const std::string& path) = 0;
    // Empty for a variable that is missing or empty.
    virtual std::string GetEnvironmentVariable(const std::string& name) = 0;
    // The running program's absolute path; empty when unknown.
    virtual std::string GetModuleFileName() = 0;
    virtual HWND FindWindow(const std::string& className) = 0;
    virtual LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT SendMessageTimeout(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                       UINT uTimeout, DWORD_PTR* pdwResult) = 0;
    // This instance's lock, held while it lives (the kernel drops it at
    // death), and how many instances hold theirs: a killed instance is
    // never counted.
    virtual BOOL HoldInstanceLock() = 0;
    virtual void DropInstanceLock() = 0;
    virtual DWORD CountLivingInstances() = 0;
    // Holds the session's inhibitor of shutdown, sleep and idle under this
    // reason ("Vocaryx is recording"); empty releases it.
    virtual void HoldInhibitor(const std::string& why) = 0;
};

// The real calls of platform/.
class CPlatformAppSystem final : public IAppSystem {
public:
    HANDLE CreateSemaphore(const std::string& name) override;
    DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) override;
    BOOL ReleaseSemaphore(HANDLE hSemaphore) override;
    BOOL CloseHandle(HANDLE hObject) override;
    UINT RegisterWindowMessage(const std::string& name) override;
    HANDLE CreateFileMapping(const std::string& name, DWORD dwSize) override;
    void* MapViewOfFile(HANDLE hMapping) override;
    BOOL UnmapViewOfFile(void* pView) override;
    BOOL SetThreadPriority(int nPriority) override;
    std::string GetCurrentDirectory() override;
    BOOL SetCurrentDirectory(const std::string& path) override;
    std::string GetEnvironmentVariable(const std::string& name) override;
    std::string GetModuleFileName() override;
    HWND FindWindow(const std::string& className) override;
    LRESULT SendMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessageTimeout(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                               DWORD_PTR* pdwResult) override;
    BOOL HoldInstanceLock() override;
    void DropInstanceLock() override;
    DWORD CountLivingInstances() override;
    void HoldInhibitor(const std::string& why) override;

private:
    platform::CInstanceLock m_instanceLock;
    platform::CSessionInhibitor m_inhibitor;
};
