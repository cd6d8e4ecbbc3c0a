#pragma once

#include <windows.h>

#include <oleauto.h>
#include <wbemidl.h>

#include <functional>

// What every WMI query of the programs shares: COM for the calling thread,
// the locator, the connection and its proxy security.

// Initializes COM for the thread for a scope, and uninitializes it only when
// this initialization succeeded (a thread already in an apartment keeps it).
class ScopedComInit
{
public:
    ScopedComInit() : m_initialized(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ScopedComInit()
    {
        if (m_initialized)
            CoUninitialize();
    }
    ScopedComInit(const ScopedComInit&) = delete;
    ScopedComInit& operator=(const ScopedComInit&) = delete;

private:
    bool m_initialized;
};

// A BSTR for a scope.
class ScopedBstr
{
public:
    explicit ScopedBstr(const wchar_t* text) : m_text(SysAllocString(text)) {}
    ~ScopedBstr() { SysFreeString(m_text); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// Connects to a WMI namespace (no user, password, locale or authority), sets
// the proxy to impersonate the caller and hands the connection to use; false
// when there is no WMI or the namespace cannot be reached. COM must be
// initialized.
bool WithWmiNamespace(const wchar_t* nameSpace, const std::function<void(IWbemServices*)>& use);

// Hands every object of a WQL query to visit, one at a time, until none is
// left or visit answers false. Objects are released after the call.
void ForEachWmiObject(IWbemServices* services, const wchar_t* query,
                      const std::function<bool(IWbemClassObject*)>& visit);
