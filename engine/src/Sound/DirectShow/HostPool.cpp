// CHostPool: the playback processes of the renderer, the spare kept ready.
//
// Index:
//   - starting hosts and the spare
//   - watching them
//   - taking and giving back
//   - rendering ahead
//   - the sound device going and coming back
#include "Sound/DirectShow/HostPool.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Sound/DirectShow/DirectShowHost.h"
#include "Sound/DirectShowObject.h"
#include "Utils/Log.h"

namespace
{
// How long KeepSpare(false) waits for a spare being started, whose worker
// then ends it itself.
constexpr DWORD kStarterBound = 5000;
// How often a take of a host that comes back looks.
constexpr DWORD kSpareLookMs = 20;
// How often the watch of a spare that runs looks whether it is still the
// spare (its end wakes the watch at once).
constexpr DWORD kSpareWatchMs = 250;
// How long a take waits for a host to come back before it starts one: a
// host starts in 1 to 3 s under Wine, a graph goes in a fraction of that.
constexpr DWORD kComingBackMs = 1000;
// A wait bounded by its condition alone.
constexpr ULONGLONG kNoDeadline = ~0ull;
}  // namespace

CHostPool::CHostPool()
    : m_heard(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_unwatch(CreateEventA(nullptr, TRUE, TRUE, nullptr)),
      m_preparedLeft(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
}

CHostPool& CHostPool::Instance()
{
    // Never destroyed: its starter may still run while the program ends.
    static CHostPool* pool = new CHostPool;
    return *pool;
}

void CHostPool::EndHost(std::unique_ptr<CHostProcess> host)
{
    if (host)
        host->End(HostLetGoBound(DirectShowObject::StopBound()), DirectShowObject::StopBound());
}

void CHostPool::LetGo(std::unique_ptr<CHostProcess> host)
{
    // Its pipes close as it goes: it carries the quit out, or ends as one
    // whose renderer is gone, its graph given its bound either way.
    if (host)
        host->Send(DirectShowHost::Kind::Quit,
                   static_cast<std::int32_t>(HostLetGoBound(DirectShowObject::StopBound())));
}

// ---------------------------------------------------------------- starting hosts and the spare

void CHostPool::SetCommandLine(const std::wstring& commandLine)
{
    std::unique_ptr<CHostProcess> spare;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        if (commandLine == m_commandLine)
            return;
        m_commandLine = commandLine;
        m_hasCommandLine = !commandLine.empty();
        spare = std::move(m_spare);
        StartSpare(true);
    }
    EndHost(std::move(spare));
}

void CHostPool::StartSpare(bool now)
{
    if (!m_keep || m_commandLine.empty() || m_spare || m_starting)
        return;
    DropEndedWorkers();
    // Without its event (none could be made) a spare is started at once.
    now = now || !m_heard;
    if (!now)
        ResetEvent(m_heard);
    auto starter = std::make_unique<CSoundWorker>();
    m_starting = starter->Start([this, commandLine = m_commandLine, wait = now ? 0 : m_startWait] {
        if (wait)
            WaitForSingleObject(m_heard, wait);
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            m_waiting = false;
            // A host that came back meanwhile is the spare.
            if (!m_keep || m_spare || m_commandLine != commandLine)
            {
                m_starting = false;
                return;
            }
        }
        std::string failure;
        std::unique_ptr<CHostProcess> host = StartCurrent(commandLine, failure);
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            m_starting = false;
            if (host && m_keep && !m_spare && m_commandLine == commandLine && host->generation == m_generation)
            {
                m_spare = std::move(host);
                HandPrepared();
                Watch();
            }
            else if (host && host->generation != m_generation)
                StartSpare(false);  // retired as it was started: the round after needs its own
        }
        EndHost(std::move(host));
    });
    // Set before the starter can look: it takes the lock its callers hold.
    m_waiting = m_starting && !now;
    m_workers.push_back(std::move(starter));
}

int CHostPool::Generation()
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    return m_generation;
}

std::unique_ptr<CHostProcess> CHostPool::StartCurrent(const std::wstring& commandLine, std::string& failure)
{
    for (;;)
    {
        const int generation = Generation();
        std::unique_ptr<CHostProcess> host = CHostProcess::Start(commandLine, failure);
        if (!host)
            return nullptr;
        host->generation = generation;
        if (generation == Generation())
            return host;
        // Retired while it started: no better than the others of its round.
        LetGo(std::move(host));
    }
}

// ---------------------------------------------------------------- watching them

void CHostPool::DropEndedWorkers()
{
    m_workers.erase(std::remove_if(m_workers.begin(), m_workers.end(),
                                   [](const auto& worker) { return worker->Wait(0); }),
                    m_workers.end());
}

void CHostPool::Watch()
{
    // The watch waits on a handle of its own: the spare's goes with it
    // once it is taken.
    HANDLE process = nullptr;
    // One watch a process: a second would run beside the first for as long
    // as the spare is kept, and one more came with every return.
    if (!m_spare || GetProcessId(m_spare->Process()) == m_watched ||
        !DuplicateHandle(GetCurrentProcess(), m_spare->Process(), GetCurrentProcess(), &process, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return;
    DropEndedWorkers();
    auto watcher = std::make_unique<CSoundWorker>();
    if (!watcher->Start([this, process] {
            WatchSpare(process);
            CloseHandle(process);
        }))
    {
        CloseHandle(process);
        return;
    }
    m_watched = GetProcessId(process);
    m_workers.push_back(std::move(watcher));
}

void CHostPool::Unwatch(DWORD id)
{
    // A watch of another process may have started meanwhile.
    if (m_watched == id)
        m_watched = 0;
}

void CHostPool::WatchSpare(HANDLE process)
{
    // Its id stays its own while this handle is open.
    const DWORD id = GetProcessId(process);
    for (;;)
    {
        std::unique_ptr<CHostProcess> ended;
        bool replace = false;
        bool ready = false;
        std::function<void()> renewed;
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            // Whichever spare there is: a watch on its way out may be the
            // one woken.
            HandLeftPrepared();
            if (!m_keep || !m_spare || GetProcessId(m_spare->Process()) != id)
            {
                Unwatch(id);
                return;
            }
            // What it says is taken until it says it runs (the bound of its
            // render ahead runs from then), while it awaits the device (its
            // tries change its status, which no take reads meanwhile), and
            // once it has ended.
            if (!m_spare->IsReady() || (m_spare->awaited && !m_spare->Answered(m_spare->awaited)) ||
                WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
                m_spare->Pump();
            ready = m_spare->IsReady() && !m_spare->awaited;
            // It awaited the device: its sound moves again.
            if (m_spare->awaited && m_spare->Answered(m_spare->awaited) &&
                (m_spare->Status().flags & DirectShowHost::kSoundMoves))
            {
                m_spare->awaited = 0;
                renewed = std::exchange(m_onRenewed, nullptr);
            }
            if (m_spare->IsGone())
            {
                Unwatch(id);
                ended = std::move(m_spare);
                // Once a track: a host that cannot start, or a file whose
                // render ahead brings the host down, would have one started
                // after another while the track plays.
                replace = !m_replaced;
                m_replaced = true;
            }
        }
        if (renewed)
            renewed();
        if (ended)
        {
            // Named before another is started, whose lines follow.
            NameEndedSpare(*ended, replace);
            std::lock_guard<CRecursiveLock> guard(m_lock);
            // At once, whatever the music does: the next track wants it.
            if (replace)
                StartSpare(true);
            return;
        }
        const DWORD slice = ready ? kSpareWatchMs : kSpareLookMs;
        HANDLE wakes[3] = {process};
        DWORD count = 1;
        for (HANDLE wake : {m_unwatch, m_preparedLeft})
            if (wake)
                wakes[count++] = wake;
        WaitForMultipleObjects(count, wakes, FALSE, slice);
    }
}

void CHostPool::NameEndedSpare(const CHostProcess& host, bool replaced)
{
    const std::string which = host.ahead.name.empty() ? std::string() : " of " + host.ahead.name;
    const char* then = !replaced                ? ", as did the one before it: the next track starts one of its own"
                       : host.ahead.name.empty() ? "; another one is started"
                                                 : "; another one is started to render it ahead";
    LogPrintf(GetMainLog(), "DirectShowObject: the spare playback process%s ended without being told to (%s)%s\n",
              which.c_str(), host.ExitText(DirectShowHost::kEndingBound).c_str(), then);
}

// ---------------------------------------------------------------- taking and giving back

std::unique_ptr<CHostProcess> CHostPool::Usable(std::unique_ptr<CHostProcess> host,
                                                const DirectShowObject::CancelFlag& cancel)
{
    if (!host)
        return nullptr;
    // A spare killed while it waited is no use.
    host->Pump();
    if (host->IsGone())
        return nullptr;
    if (!Renewed(*host, cancel))
    {
        LetGo(std::move(host));
        return nullptr;
    }
    const CHostProcess::RenderAhead ahead = host->ahead;
    if (!ahead.sequence || host->Answered(ahead.sequence))
        return host;
    DWORD bound = 0;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        bound = m_prepareBound;
    }
    // The graph's Open would wait for the render as well: one within its
    // bound is waited for here, where a hung one can still be left. The
    // bound runs from when the host said it runs, when that came later.
    const auto overdue = [&] {
        const ULONGLONG from = host->IsReady() ? std::max(ahead.sentAt, host->ReadyAt()) : ahead.sentAt;
        return GetTickCount64() >= from + bound;
    };
    host->WaitFor([&] { return host->Answered(ahead.sequence) || overdue(); }, cancel, kNoDeadline);
    if (host->IsGone())
        return nullptr;
    if (host->Answered(ahead.sequence) || (cancel && cancel->load()))
        return host;
    LogPrintf(GetMainLog(),
              "DirectShowObject: the spare playback process did not render %s ahead within %u ms, another one "
              "plays the next track\n",
              ahead.name.c_str(), static_cast<unsigned>(bound));
    LetGo(std::move(host));
    return nullptr;
}

std::unique_ptr<CHostProcess> CHostPool::Take(std::string& failure, const DirectShowObject::CancelFlag& cancel)
{
    std::unique_ptr<CHostProcess> host;
    std::wstring commandLine;
    bool soon = false;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        commandLine = m_commandLine;
        // A file Prepare left for the spare is its, as if handed at once.
        HandLeftPrepared();
        host = std::move(m_spare);
        m_replaced = false;
        // Its graph opens that file: asked for, it is rendered no more.
        if (!m_preparedStays)
            m_prepared.file.clear();
        m_preparedStays = false;
        // One waiting for music is the spare behind this graph instead.
        soon = m_out > 0 || (m_starting && !m_waiting);
    }
    host = Usable(std::move(host), cancel);
    // A host whose graph is going, or one being started, is the spare
    // sooner than a new one would start.
    for (const ULONGLONG deadline = GetTickCount64() + kComingBackMs; !host && soon && GetTickCount64() < deadline;)
    {
        Sleep(kSpareLookMs);
        std::unique_ptr<CHostProcess> spare;
        {
            std::lock_guard<CRecursiveLock> guard(m_lock);
            spare = std::move(m_spare);
        }
        host = Usable(std::move(spare), cancel);
    }
    if (!host)
        host = StartCurrent(commandLine, failure);
    std::lock_guard<CRecursiveLock> guard(m_lock);
    // One of a round retired while it was waited for is ended once given
    // back, and never counted back.
    if (host && host->generation == m_generation)
        ++m_out;
    // Another host out comes back as the spare once its graph has gone.
    if (m_out < 2)
        StartSpare(false);
    return host;
}

void CHostPool::GiveBack(std::unique_ptr<CHostProcess> host)
{
    if (!host)
        return;
    host->Pump();
    if (host->IsGone())
    {
        Forget(*host);
        return;
    }
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        const bool current = host->generation == m_generation;
        if (current)
            --m_out;
        if (current && m_keep && !m_spare && !m_commandLine.empty() && host->graphsCarried < kMostGraphsPerHost)
        {
            m_spare = std::move(host);
            HandPrepared();
            Watch();
            return;
        }
        StartSpare(false);
    }
    EndHost(std::move(host));
}

// ---------------------------------------------------------------- rendering ahead

void CHostPool::Prepare(const std::string& name)
{
    // Asked by the frames: the write into the spare's pipe is its watch's.
    {
        std::lock_guard<CRecursiveLock> guard(m_left.lock);
        m_left.left = true;
        m_left.request = CRenderRequest(name);
    }
    if (m_preparedLeft)
        SetEvent(m_preparedLeft);
}

bool CHostPool::TakeLeftPrepared()
{
    std::lock_guard<CRecursiveLock> guard(m_left.lock);
    if (!m_left.left)
        return false;
    m_left.left = false;
    m_prepared = std::move(m_left.request);
    return true;
}

void CHostPool::HandLeftPrepared()
{
    if (TakeLeftAwait() && m_spare)
    {
        m_spare->awaited = m_spare->Send(DirectShowHost::Kind::Await, 0);
        // What it rendered ahead goes with the device: the file prepared
        // is rendered again once its sound moves.
        m_spare->ahead = {};
        HandPrepared();
        return;
    }
    if (TakeLeftPrepared())
        HandPrepared();
}

bool CHostPool::TakeLeftAwait()
{
    std::lock_guard<CRecursiveLock> guard(m_left.lock);
    if (!m_left.await)
        return false;
    m_left.await = false;
    m_onRenewed = std::exchange(m_left.onRenewed, nullptr);
    return true;
}

// ---------------------------------------------------------------- the sound device going and coming back

void CHostPool::AwaitDevice(std::function<void()> onRenewed)
{
    // Asked by the frames: the write into the spare's pipe is its watch's.
    {
        std::lock_guard<CRecursiveLock> guard(m_left.lock);
        m_left.await = true;
        m_left.onRenewed = std::move(onRenewed);
    }
    if (m_preparedLeft)
        SetEvent(m_preparedLeft);
}

void CHostPool::HandPrepared()
{
    TakeLeftPrepared();
    if (!m_spare || m_prepared.file.empty())
        return;
    CHostProcess::RenderAhead& ahead = m_spare->ahead;
    ahead.sequence = m_spare->Send(DirectShowHost::Kind::Prepare, 0, m_prepared.file);
    ahead.name = m_prepared.file;
    ahead.sentAt = GetTickCount64();
}

void CHostPool::Forget(const CHostProcess& host)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    if (host.generation == m_generation)
        --m_out;
    StartSpare(false);
}

void CHostPool::RetireAll()
{
    std::unique_ptr<CHostProcess> spare;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        ++m_generation;
        // Those taken are ended once given back: none comes back as a spare.
        m_out = 0;
        TakeLeftPrepared();
        m_preparedStays = !m_prepared.file.empty();
        spare = std::move(m_spare);
        StartSpare(false);
    }
    LetGo(std::move(spare));
}

void CHostPool::RenewAll(const CRenderRequest& renderAhead)
{
    std::lock_guard<CRecursiveLock> guard(m_lock);
    // The device is back: a stop not yet told to the spare is over, and so
    // is the wait for the spare to say so.
    TakeLeftAwait();
    m_onRenewed = nullptr;
    // What was rendered ahead on the old device went with it: the file is
    // rendered again, on the new one. A change of track after the device
    // answered asks for its file later than the renewal was told its own.
    TakeLeftPrepared();
    if (renderAhead.IsNewerThan(m_prepared))
        m_prepared = renderAhead;
    if (m_spare)
        m_spare->Pump();
    if (!m_spare || m_spare->IsGone())
    {
        RetireAll();
        return;
    }
    std::unique_ptr<CHostProcess> spare = std::move(m_spare);
    RetireAll();
    spare->generation = m_generation;
    spare->ahead = {};
    spare->awaited = 0;
    spare->renewal = spare->Send(DirectShowHost::Kind::Listen, 0);
    m_spare = std::move(spare);
    // After the Listen: the host renders it with its sound made anew.
    HandPrepared();
    // Kept as the spare of the new round: one that ends unasked is named
    // and replaced as any other, by the watch it had (one is started only
    // when it had none).
    Watch();
}

bool CHostPool::Renewed(CHostProcess& host, const DirectShowObject::CancelFlag& cancel)
{
    if (!host.renewal)
        return true;
    // Its answer comes within the Listen bound of its look; a busy machine
    // may take a while to let it look.
    const ULONGLONG deadline = GetTickCount64() + DirectShowHost::kListenBound + kComingBackMs;
    host.AwaitAnswer(host.renewal, cancel, deadline);
    const std::uint32_t flags = host.Status().flags;
    const bool moves = host.Answered(host.renewal) && (flags & DirectShowHost::kProbed) &&
                       (flags & DirectShowHost::kSoundMoves);
    host.renewal = 0;
    return moves && !host.IsGone();
}

void CHostPool::MusicHeard()
{
    if (m_heard)
        SetEvent(m_heard);
}

void CHostPool::KeepSpare(bool keep)
{
    std::unique_ptr<CHostProcess> spare;
    std::vector<std::unique_ptr<CSoundWorker>> workers;
    {
        std::lock_guard<CRecursiveLock> guard(m_lock);
        m_keep = keep;
        if (m_unwatch && keep)
            ResetEvent(m_unwatch);
        else if (m_unwatch)
            SetEvent(m_unwatch);
        if (keep)
        {
            m_replaced = false;
            StartSpare(true);
            return;
        }
        // A starter waiting for music ends without starting its host.
        MusicHeard();
        TakeLeftAwait();
        m_onRenewed = nullptr;
        spare = std::move(m_spare);
        workers = std::move(m_workers);
    }
    // The hosts of starters, once started, are ended by the starters
    // themselves; the watches leave at once.
    const ULONGLONG deadline = GetTickCount64() + kStarterBound;
    for (const auto& worker : workers)
    {
        const ULONGLONG now = GetTickCount64();
        worker->Wait(now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
    EndHost(std::move(spare));
}
