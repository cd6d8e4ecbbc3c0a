#include "Sound/Thread.h"

namespace
{
CThreadSystem* g_installed = nullptr;
}

CThreadSystem& ThreadSystem()
{
    static CThreadSystem real;
    return g_installed ? *g_installed : real;
}

void SetThreadSystem(CThreadSystem* system)
{
    g_installed = system;
}

HANDLE CThreadSystem::MakeThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD flags, DWORD* threadId)
{
    return ::CreateThread(nullptr, 0, routine, parameter, flags, threadId);
}

HANDLE CThreadSystem::MakeEvent(BOOL manualReset)
{
    return ::CreateEventA(nullptr, manualReset, FALSE, nullptr);
}

CThreadT::~CThreadT()
{
    if (m_thread)
        CloseHandle(m_thread);
}
