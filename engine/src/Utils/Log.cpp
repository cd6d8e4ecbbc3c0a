#include "Utils/Log.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
const char kBudgetWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
const char kHeldTextCut[] = "(earlier lines of this run are left out)\n";
constexpr std::size_t kFullPathCapacity = 65535;
constexpr std::size_t kRotatingBufferCount = 10;
constexpr std::size_t kFormatStringBufferSize = 4096;
static_assert(kFormatStringBufferSize > kFormatStringLimit);

// Serialises LogPrintf's use of the shared text buffer and of every log's
// at-line-start flag. Never destroyed, so logging from late exit code is safe.
std::recursive_mutex& LogPrintfMutex()
{
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Holds the formatted text of the LogPrintf call in progress.
char g_logText[kLogBufferSize];

// C99 semantics: the return value is the full length even when the text was
// cut, which FormatBounded turns into the _vsnprintf answer.
int C99Vsnprintf(char* buffer, std::size_t count, const char* format, va_list args)
{
    return std::vsnprintf(buffer, count, format, args);
}

void AppendStamp(std::string& out, const SYSTEMTIME& time, bool withNewline)
{
    char stamp[32];
    const int length = std::snprintf(stamp, sizeof(stamp), "%s%02u:%02u:%02u:%04u - ", withNewline ? "\n" : "",
                                     static_cast<unsigned>(time.wHour), static_cast<unsigned>(time.wMinute),
                                     static_cast<unsigned>(time.wSecond),
                                     static_cast<unsigned>(time.wMilliseconds));
    if (length > 0)
        out.append(stamp, static_cast<std::size_t>(length));
}

std::string FullPathOf(const std::string& fileName)
{
    std::vector<char> path(kFullPathCapacity);
    const DWORD length = GetFullPathNameA(fileName.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
    if (length == 0 || length >= path.size())
        return fileName;
    return std::string(path.data(), length);
}

struct RotatingPool
{
    std::array<std::unique_ptr<char[]>, kRotatingBufferCount> buffers;
    std::atomic<unsigned> position{0};

    RotatingPool()
    {
        for (auto& buffer : buffers)
            buffer = std::make_unique<char[]>(kLogBufferSize);
    }

    char* Take()
    {
        unsigned taken = position.load();
        while (!position.compare_exchange_weak(taken, (taken + 1) % kRotatingBufferCount))
        {
        }
        return buffers[taken].get();
    }
};

// The global forwarding log of the program, aimed at the main log; building
// it here also brings the main log up during static initialisation.
CExternLog g_externLog(&GetMainLog());
} // namespace

// ---------------------------------------------------------------- CLog

bool CLog::Close()
{
    return true;
}

std::string CLog::GetText()
{
    return std::string();
}

std::string CLog::GetName()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_name;
}

bool CLog::IsAtLineStart() const
{
    std::lock_guard<std::recursive_mutex> lock(LogPrintfMutex());
    return m_atLineStart;
}

// ---------------------------------------------------------------- CLogFile

CLogFile::~CLogFile()
{
    Close();
}

bool CLogFile::Open(const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Re-opening must not leak the stream of the previous file.
    Close();
    std::FILE* file = std::fopen(fileName.c_str(), "w+");
    if (!file)
        return false;
    m_file = file;
    m_fileOpen = true;
    m_name = FullPathOf(fileName);
    WriteHeldTextLocked();
    return true;
}

void CLogFile::WriteHeldTextLocked()
{
    std::size_t from = m_heldFrom;
    if (m_text.size() - from > kLogHeldTextLimit)
    {
        // The text before the cut goes only as far as the next line start.
        const std::size_t newline = m_text.find('\n', m_text.size() - kLogHeldTextLimit - 1);
        from = newline == std::string::npos ? m_text.size() : newline + 1;
        std::fputs(kHeldTextCut, m_file);
    }
    std::fwrite(m_text.data() + from, 1, m_text.size() - from, m_file);
    std::fflush(m_file);
    m_heldFrom = m_text.size();
}

void CLogFile::AppendLocked(const char* text, std::size_t length)
{
    m_text.append(text, length);
    if (m_fileOpen)
    {
        // Flushed at once so the file is complete if the process dies.
        std::fwrite(text, 1, length, m_file);
        std::fflush(m_file);
    }
}

bool CLogFile::Write(const char* text)
{
    if (!text)
        text = "";
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_lineBudget != 0)
    {
        AppendLocked(text, std::strlen(text));
        if (m_lineBudget > 0 && --m_lineBudget == 0)
            AppendLocked(kBudgetWarning, sizeof(kBudgetWarning) - 1);
        return true;
    }
    while (!m_ring.empty() && static_cast<int>(m_ring.size()) >= m_ringCapacity)
        m_ring.pop_front();
    m_ring.emplace_back(text);
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_fileOpen)
    {
        std::fclose(m_file);
        m_file = nullptr;
        m_fileOpen = false;
        m_heldFrom = m_text.size();
    }
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_text;
}

void CLogFile::SetLineBudget(int budget)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_lineBudget = budget;
    if (budget != -1)
        return;
    for (const std::string& text : m_ring)
        AppendLocked(text.data(), text.size());
    m_ring.clear();
}

// ---------------------------------------------------------------- CExternLog

void CExternLog::LogMessage(const char* message)
{
    // The message is data, never a format: a '%' in it must not read arguments.
    if (m_target)
        LogPrintf(*m_target, "%s", message ? message : "");
}

// ---------------------------------------------------------------- free functions

CLogFile& GetMainLog()
{
    static CLogFile mainLog;
    return mainLog;
}

int FormatBounded(char* buffer, std::size_t limit, const char* format, va_list args, VsnprintfFunction primitive)
{
    va_list copy;
    va_copy(copy, args);
    const int length = primitive(buffer, limit + 1, format, copy);
    va_end(copy);
    // The msvcrt flavour leaves a text of limit + 1 characters unterminated.
    buffer[limit] = '\0';
    if (length < 0 || static_cast<std::size_t>(length) > limit)
        return -1;
    return length;
}

int FormatBounded(char* buffer, std::size_t limit, const char* format, va_list args)
{
    return FormatBounded(buffer, limit, format, args, &C99Vsnprintf);
}

bool InsertLogTimestamps(char* buffer, bool atLineStart, const SYSTEMTIME& time)
{
    std::string stamped;
    if (atLineStart)
        AppendStamp(stamped, time, false);

    bool endsWithNewline = false;
    const char* rest = buffer;
    while (const char* newline = std::strchr(rest, '\n'))
    {
        if (newline[1] == '\0')
        {
            endsWithNewline = true;
            break;
        }
        stamped.append(rest, static_cast<std::size_t>(newline - rest));
        AppendStamp(stamped, time, true);
        rest = newline + 1;
    }
    stamped.append(rest);

    const std::size_t length = stamped.size() < kLogTextLimit ? stamped.size() : kLogTextLimit;
    std::memcpy(buffer, stamped.data(), length);
    buffer[length] = '\0';
    return endsWithNewline;
}

bool InsertLogTimestamps(bool atLineStart)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::lock_guard<std::recursive_mutex> lock(LogPrintfMutex());
    return InsertLogTimestamps(g_logText, atLineStart, now);
}

void LogPrintfV(CLog& log, const char* format, va_list args)
{
    if (!format)
        return;
    std::lock_guard<std::recursive_mutex> lock(LogPrintfMutex());
    // An over-long text keeps its first kLogTextLimit characters.
    FormatBounded(g_logText, kLogTextLimit, format, args);
    log.m_atLineStart = InsertLogTimestamps(log.m_atLineStart);
    log.Write(g_logText);
}

void LogPrintf(CLog& log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrintfV(log, format, args);
    va_end(args);
}

std::string FormatString(const char* format, ...)
{
    if (!format)
        return std::string();
    char buffer[kFormatStringBufferSize] = {};
    va_list args;
    va_start(args, format);
    const int length = FormatBounded(buffer, kFormatStringLimit, format, args);
    va_end(args);
    if (length <= 0)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(length));
}

char* FormatToRotatingBuffer(const char* format, ...)
{
    static RotatingPool pool;
    char* buffer = pool.Take();
    buffer[0] = '\0';
    if (!format)
        return buffer;
    va_list args;
    va_start(args, format);
    FormatBounded(buffer, kLogTextLimit, format, args);
    va_end(args);
    return buffer;
}
