#include "Utils/Log.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Utils/LogFileSystem.h"
#include "Utils/TextEncoding.h"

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

// The absolute form of a path; empty when the system cannot give one.
std::wstring FullPathOf(const std::wstring& path)
{
    std::vector<wchar_t> full(kFullPathCapacity);
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return std::wstring();
    return std::wstring(full.data(), length);
}

std::string FullPathOf(const std::string& fileName)
{
    const std::wstring full = FullPathOf(Utf8ToWide(fileName));
    return full.empty() ? fileName : WideToUtf8(full);
}

// The text stamped as LogPrintf stamps a text at a line start.
std::string StampedLines(const std::string& text)
{
    std::vector<char> buffer(kLogBufferSize, '\0');
    text.copy(buffer.data(), kLogTextLimit);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    InsertLogTimestamps(buffer.data(), true, now);
    return buffer.data();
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

// "X:" or a share's "\\server\share" (or less): a folder no one can make.
bool IsRootPath(const std::wstring& path)
{
    if (path.size() == 2 && path[1] == L':')
        return true;
    if (path.compare(0, 2, L"\\\\") != 0)
        return false;
    std::size_t separators = 0;
    for (std::size_t i = 2; i < path.size(); ++i)
        separators += path[i] == L'\\';
    return separators <= 1;
}

// Makes the folder and the parents it lacks; ERROR_SUCCESS or why not. The
// walk up is a loop, however many levels a configured path has.
DWORD CreateFolderWithParents(const std::wstring& folder)
{
    std::vector<std::wstring> missing;
    std::wstring current = folder;
    while (!CreateDirectoryW(current.c_str(), nullptr))
    {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS)
            break;
        if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
            return error;
        const std::size_t slash = current.rfind(L'\\');
        if (slash == std::wstring::npos || slash == 0 || IsRootPath(current.substr(0, slash)))
            return error;
        missing.push_back(current);
        current.resize(slash);
    }
    for (auto folderToMake = missing.rbegin(); folderToMake != missing.rend(); ++folderToMake)
    {
        if (!CreateDirectoryW(folderToMake->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return GetLastError();
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

// Whether a file can be made in the folder (a UTF-8 text): ERROR_SUCCESS
// once it exists as a folder, made when it was missing, or why not.
DWORD UsableLogFolder(const std::string& folder)
{
    std::wstring path = folder.empty() ? std::wstring() : FullPathOf(Utf8ToWide(folder));
    if (path.empty())
        return ERROR_INVALID_NAME;
    while (path.size() > 1 && path.back() == L'\\' && !IsRootPath(path.substr(0, path.size() - 1)))
        path.pop_back();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
    const DWORD error = GetLastError();
    if (path.back() == L'\\')
        return error;
    return CreateFolderWithParents(path);
}

std::string WithFinalBackslash(const std::string& folder)
{
    return (folder.empty() || folder.back() == '\\') ? folder : folder + '\\';
}

// One line for each folder passed over, naming where the log went instead
// (nowhere: empty).
std::string PassedOverLines(const std::vector<std::pair<std::string, DWORD>>& passedOver, const std::string& usedFolder)
{
    std::string lines;
    for (const auto& [folder, error] : passedOver)
    {
        lines += "Log folder \"" + folder + "\" cannot be used (" + SystemErrorText(error) + ")";
        lines += usedFolder.empty() ? std::string("\n") : ": logging to \"" + usedFolder + "\" instead\n";
    }
    return lines;
}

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
    return OpenFile(fileName, std::string()) == ERROR_SUCCESS;
}

DWORD CLogFile::OpenFile(const std::string& fileName, const std::string& notice)
{
    // Stamped before the log's lock is taken: LogPrintf takes the two locks
    // the other way round.
    const std::string stamped = notice.empty() ? std::string() : StampedLines(notice);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Re-opening must not leak the handle of the previous file.
    Close();
    DWORD error = ERROR_SUCCESS;
    HANDLE file = LogFileSystem().CreateLogFile(Utf8ToWide(fileName), error);
    if (file == INVALID_HANDLE_VALUE)
        return error != ERROR_SUCCESS ? error : ERROR_OPEN_FAILED;
    m_file = file;
    m_fileOpen = true;
    m_name = FullPathOf(fileName);
    // The notice opens the file; in the text it stands where it was written.
    WriteToFileLocked(stamped.data(), stamped.size());
    WriteHeldTextLocked();
    m_text += stamped;
    m_heldFrom = m_text.size();
    return ERROR_SUCCESS;
}

void CLogFile::WriteToFileLocked(const char* text, std::size_t length)
{
    if (length == 0)
        return;
    // Line ends as the text editors of the system expect them.
    std::string bytes;
    bytes.reserve(length + length / 16 + 2);
    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] == '\n')
            bytes += '\r';
        bytes += text[i];
    }
    // At the end the file has now, not where this handle wrote last: another
    // copy of the program may have emptied the file since, and a write at the
    // old offset would leave a run of zero bytes before it.
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &atEnd);
}

void CLogFile::WriteHeldTextLocked()
{
    std::size_t from = m_heldFrom;
    if (m_text.size() - from > kLogHeldTextLimit)
    {
        // The text before the cut goes only as far as the next line start.
        const std::size_t newline = m_text.find('\n', m_text.size() - kLogHeldTextLimit - 1);
        from = newline == std::string::npos ? m_text.size() : newline + 1;
        WriteToFileLocked(kHeldTextCut, sizeof(kHeldTextCut) - 1);
    }
    WriteToFileLocked(m_text.data() + from, m_text.size() - from);
    m_heldFrom = m_text.size();
}

void CLogFile::AppendLocked(const char* text, std::size_t length)
{
    m_text.append(text, length);
    // Written through at once (no buffer of the program's own) so the file
    // is complete if the process dies.
    if (m_fileOpen)
        WriteToFileLocked(text, length);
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
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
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

bool OpenLogInFirstUsableFolder(CLogFile& log, const std::vector<std::string>& folders,
                                const std::string& fileName)
{
    std::vector<std::pair<std::string, DWORD>> passedOver;
    for (const std::string& given : folders)
    {
        const std::string folder = WithFinalBackslash(given);
        DWORD error = UsableLogFolder(folder);
        if (error == ERROR_SUCCESS)
            error = log.OpenFile(folder + fileName, PassedOverLines(passedOver, folder));
        if (error == ERROR_SUCCESS)
            return true;
        passedOver.emplace_back(folder, error);
    }
    LogPrintf(log, "%sNo log folder can be used: the log stays in memory\n",
              PassedOverLines(passedOver, std::string()).c_str());
    return false;
}

std::string SystemErrorText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = (length > 0 && text) ? WideToUtf8(std::wstring(text, length)) : std::string();
    if (text)
        LocalFree(text);
    while (!message.empty() && std::strchr(" \t\r\n", message.back()))
        message.pop_back();
    const std::string code = "error " + std::to_string(error);
    return message.empty() ? code : code + ": " + message;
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
