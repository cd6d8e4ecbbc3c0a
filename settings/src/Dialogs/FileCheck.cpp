#include "Dialogs/FileCheck.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "Utils/FolderPath.h"

struct CFileCheck::Shared
{
    HWND window = nullptr;
    UINT message = 0;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Missing> missing;
    // Whether a message is on its way that no TakeMissing answered yet.
    bool told = false;
};

namespace
{
void CheckPaths(const std::shared_ptr<CFileCheck::Shared>& shared,
                const std::vector<std::pair<std::size_t, std::string>>& paths)
{
    for (const auto& [id, path] : paths)
    {
        if (shared->stop)
            return;
        const DWORD error = LookUpPath(path);
        if (error == 0)
            continue;
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->missing.push_back({id, error});
        if (!shared->told)
            shared->told = PostMessageW(shared->window, shared->message, 0, 0) != FALSE;
    }
}
}  // namespace

CFileCheck::CFileCheck(HWND window, UINT message, std::vector<std::pair<std::size_t, std::string>> paths)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->window = window;
    m_shared->message = message;
    // Not joined: it may be waiting on the system for a path on a missing
    // share when the dialog ends; it holds nothing but what it shares here.
    // Without a thread nothing is marked: the list is still whole and usable.
    try
    {
        std::thread([shared = m_shared, paths = std::move(paths)] { CheckPaths(shared, paths); }).detach();
    }
    catch (const std::system_error&)
    {
    }
}

CFileCheck::~CFileCheck()
{
    m_shared->stop = true;
}

std::vector<CFileCheck::Missing> CFileCheck::TakeMissing()
{
    std::vector<Missing> taken;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->told = false;
    taken.swap(m_shared->missing);
    return taken;
}
