#pragma once

// What the tests read and set of the hosts' pool (DirectShow/HostPool.h):
// its bounds, the spare it keeps, a retirement of every host without the
// return of a device around it, and its lock held around calls of the
// test's (which the spare's watch then waits for).
#include <windows.h>

#include <functional>
#include <mutex>

#include "Sound/DirectShow/HostPool.h"

class CHostPoolTestAccess
{
public:
    // How long a spare's render ahead may take.
    static void SetPrepareBound(DWORD milliseconds)
    {
        CHostPool& pool = CHostPool::Instance();
        std::lock_guard<CRecursiveLock> guard(pool.m_lock);
        pool.m_prepareBound = milliseconds;
    }
    // How long a spare wanted during a change of track waits for music at
    // most, and whether one waits now.
    static void SetStartWait(DWORD milliseconds)
    {
        CHostPool& pool = CHostPool::Instance();
        std::lock_guard<CRecursiveLock> guard(pool.m_lock);
        pool.m_startWait = milliseconds;
    }
    static bool SpareWaitsForMusic()
    {
        CHostPool& pool = CHostPool::Instance();
        std::lock_guard<CRecursiveLock> guard(pool.m_lock);
        return pool.m_waiting;
    }
    // The spare's process, while one is kept.
    static HANDLE SpareProcess()
    {
        CHostPool& pool = CHostPool::Instance();
        std::lock_guard<CRecursiveLock> guard(pool.m_lock);
        return pool.m_spare ? pool.m_spare->Process() : nullptr;
    }
    // Waits up to `milliseconds` for a spare being started to be kept.
    static bool WaitForSpare(DWORD milliseconds)
    {
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        while (!SpareProcess())
        {
            if (GetTickCount64() >= deadline)
                return false;
            Sleep(20);
        }
        return true;
    }
    // What the spare said so far reaches the log: its watch takes it only
    // until the spare runs, the rest waits for the next look at its pipe.
    static void TakeWhatTheSpareSaid()
    {
        CHostPool& pool = CHostPool::Instance();
        std::lock_guard<CRecursiveLock> guard(pool.m_lock);
        if (pool.m_spare)
            pool.m_spare->Pump();
    }
    static void RetireAll() { CHostPool::Instance().RetireAll(); }
    static void WithLock(const std::function<void()>& body)
    {
        std::lock_guard<CRecursiveLock> guard(CHostPool::Instance().m_lock);
        body();
    }
};
