// The log: the log file (its folders, its moves off a full disk, the line
// budget, the writes without its lock), LogPrintf's stamping and the
// formatting helpers.
//
// Index of this file:
//   helpers (stamps, cuts, rotating buffers, log folders)
//   CLog
//   CLogFile
//   CExternLog
//   free functions (LogPrintf, FormatString, FormatBounded)
#include "Utils/Log.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Utils/FolderPath.h"
#include "Utils/LogFileSystem.h"
#include "Utils/TextEncoding.h"

namespace
{
const char kBudgetWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
const char kHeldTextCut[] = "(earlier lines of this run are left out)\n";
const char kNoFolder[] = "No log folder can be used: the log stays in memory\n";
constexpr std::size_t kRotatingBufferCount = 10;
constexpr std::size_t kFormatStringBufferSize = 4096;
// The byte after the limit is kept too, to see whether a cut there splits a
// character.
static_assert(kFormatStringBufferSize >= kFormatStringLimit + 2);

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

// The text with a stamp at each line start (at its start too when it begins
// a line), however long it grows; whether it ends with a newline.
std::string StampedText(const char* text, bool atLineStart, const SYSTEMTIME& time, bool& endsWithNewline)
{
    std::string stamped;
    if (atLineStart)
        AppendStamp(stamped, time, false);
    endsWithNewline = false;
    const char* rest = text;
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
    return stamped;
}

// The text stamped as LogPrintf stamps a text at a line start.
std::string StampedLines(const std::string& text)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    bool endsWithNewline = false;
    return StampedText(text.c_str(), true, now, endsWithNewline);
}

// Where a text of more than `at` bytes may be cut to at most `at` without
// splitting the bytes of one UTF-8 character: `at`, or the start of the
// character that the byte there continues. A byte that continues none (a
// text in another code page) is cut at `at`.
std::size_t Utf8CutPoint(const char* text, std::size_t at)
{
    constexpr std::size_t kMostContinuations = 3;
    for (std::size_t back = 0; back <= kMostContinuations && back <= at; ++back)
        if ((static_cast<unsigned char>(text[at - back]) & 0xC0) != 0x80)
            return at - back;
    return at;
}

// Cuts the text to the limit with the mark at its end, never inside the
// bytes of one UTF-8 character.
void CutWithMark(std::string& text, std::size_t limit)
{
    text.resize(Utf8CutPoint(text.c_str(), limit - (sizeof(kLogCutMark) - 1)));
    text += kLogCutMark;
}

// The same on a buffer of kLogBufferSize bytes.
void CutBufferWithMark(char* buffer)
{
    std::string text(buffer);
    CutWithMark(text, kLogTextLimit);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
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

// Why no file can be made in the folder; empty when one can (the folder is
// made first when it is missing).
std::string WhyFolderCannotBeUsed(const std::string& folder)
{
    const std::string variable = UnsetVariableIn(folder);
    if (!variable.empty())
        return "it names " + variable + ", which is not set";
    if (!IsFullPath(folder))
        return "not a full path: it names no drive or share";
    const DWORD error = MakeFolderWithParents(folder);
    return error == ERROR_SUCCESS ? std::string() : SystemErrorText(error);
}

// One line for each place passed over, naming where the log went instead
// (nowhere: empty).
std::string PassedOverLines(const std::vector<std::pair<std::string, std::string>>& passedOver,
                            const std::string& usedFolder)
{
    std::string lines;
    for (const auto& [what, why] : passedOver)
    {
        lines += what + " (" + why + ")";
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
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Re-opening must not leak the handle of the previous file.
    Close();
    return OpenLocked(fileName, notice.empty() ? std::string() : StampedLines(notice), m_heldFrom);
}

bool CLogFile::OpenInFirstUsableFolder(const std::vector<std::string>& folders, const std::string& fileName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Close();
    m_fileName = fileName;
    return OpenInChainLocked(folders, {}, m_heldFrom);
}

DWORD CLogFile::OpenLocked(const std::string& fileName, const std::string& stampedNotice, std::size_t heldFrom)
{
    DWORD error = ERROR_SUCCESS;
    HANDLE file = LogFileSystem().CreateLogFile(Utf8ToWide(fileName), error);
    if (file == INVALID_HANDLE_VALUE)
        return error != ERROR_SUCCESS ? error : ERROR_OPEN_FAILED;
    m_file = file;
    m_fileOpen = true;
    // The notice opens the file; in the text it stands where it was written.
    // A file that takes neither (a full disk makes the file, empty) is one
    // the log cannot use.
    error = WriteToFileLocked(stampedNotice.data(), stampedNotice.size());
    if (error == ERROR_SUCCESS)
        error = WriteHeldTextLocked(heldFrom);
    if (error != ERROR_SUCCESS)
    {
        CloseFileLocked();
        return error;
    }
    m_name = FullPathOf(fileName);
    AppendNoticeLocked(stampedNotice);
    m_heldFrom = m_text.size();
    HANDLE unlocked = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), m_file, GetCurrentProcess(), &unlocked, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        unlocked = nullptr;
    SwitchUnlockedFileLocked(unlocked);
    return ERROR_SUCCESS;
}

bool CLogFile::OpenInChainLocked(const std::vector<std::string>& folders, PassedOver passedOver, std::size_t heldFrom)
{
    for (std::size_t at = 0; at < folders.size(); ++at)
    {
        const std::string folder = WithFinalBackslash(folders[at]);
        std::string why = WhyFolderCannotBeUsed(folder);
        if (why.empty())
        {
            const std::string notice =
                passedOver.empty() ? std::string() : StampedLines(PassedOverLines(passedOver, folder));
            const DWORD error = OpenLocked(folder + m_fileName, notice, heldFrom);
            if (error == ERROR_SUCCESS)
            {
                m_laterFolders.assign(folders.begin() + static_cast<std::ptrdiff_t>(at) + 1, folders.end());
                return true;
            }
            why = SystemErrorText(error);
        }
        passedOver.emplace_back("Log folder \"" + folder + "\" cannot be used", why);
    }
    m_laterFolders.clear();
    m_name.clear();
    SwitchUnlockedFileLocked(nullptr);
    AppendNoticeLocked(StampedLines(PassedOverLines(passedOver, std::string()) + kNoFolder));
    return false;
}

void CLogFile::MoveOnLocked(DWORD error)
{
    const std::string failed = m_name;
    CloseFileLocked();
    // Taken out of the member, which the opening sets anew: the chain must
    // not be the list it is assigned from.
    const std::vector<std::string> later = std::exchange(m_laterFolders, {});
    // The next file gets the run from its start: the one left behind may
    // hold nothing of it.
    OpenInChainLocked(later, {{"Log file \"" + failed + "\" cannot be written", SystemErrorText(error)}}, 0);
}

void CLogFile::AppendNoticeLocked(const std::string& stamped)
{
    if (stamped.empty())
        return;
    // The notice is lines of its own, even after a text that ended mid-line.
    if (!m_text.empty() && m_text.back() != '\n')
        m_text += '\n';
    m_text += stamped;
}

void CLogFile::CloseFileLocked()
{
    if (!m_fileOpen)
        return;
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_fileOpen = false;
}

void CLogFile::SwitchUnlockedFileLocked(HANDLE file)
{
    if (const HANDLE replaced = m_unlockedFile.exchange(file))
        m_retiredUnlockedFiles.push_back(replaced);
    // A writer counts itself before it reads the handle: with none counted
    // now, none holds a replaced one.
    if (m_unlockedWriters.load() != 0)
        return;
    for (const HANDLE retired : m_retiredUnlockedFiles)
        CloseHandle(retired);
    m_retiredUnlockedFiles.clear();
}

DWORD CLogFile::WriteToFileLocked(const char* text, std::size_t length)
{
    if (length == 0)
        return ERROR_SUCCESS;
    // Line ends as the text editors of the system expect them.
    std::string bytes;
    bytes.reserve(length + length / 16 + 2);
    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] == '\n')
            bytes += '\r';
        bytes += text[i];
    }
    return LogFileSystem().AppendToLogFile(m_file, bytes);
}

DWORD CLogFile::WriteHeldTextLocked(std::size_t from)
{
    if (m_text.size() - from > kLogHeldTextLimit)
    {
        // The text before the cut goes only as far as the next line start.
        const std::size_t newline = m_text.find('\n', m_text.size() - kLogHeldTextLimit - 1);
        from = newline == std::string::npos ? m_text.size() : newline + 1;
        if (const DWORD error = WriteToFileLocked(kHeldTextCut, sizeof(kHeldTextCut) - 1))
            return error;
    }
    return WriteToFileLocked(m_text.data() + from, m_text.size() - from);
}

void CLogFile::AppendLocked(const char* text, std::size_t length)
{
    m_text.append(text, length);
    // Written through at once (no buffer of the program's own) so the file
    // is complete if the process dies.
    if (!m_fileOpen)
        return;
    if (const DWORD error = WriteToFileLocked(text, length))
        MoveOnLocked(error);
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

bool CLogFile::AppendToFileWithoutLock(const char* bytes, std::size_t length)
{
    m_unlockedWriters.fetch_add(1);
    const HANDLE file = m_unlockedFile.load();
    bool written = false;
    if (file)
    {
        // At the end the file has now, as the log's own writes go.
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD done = 0;
        written = WriteFile(file, bytes, static_cast<DWORD>(length), &done, &atEnd) && done == length;
    }
    m_unlockedWriters.fetch_sub(1);
    return written;
}

bool CLogFile::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_fileOpen)
    {
        CloseFileLocked();
        m_heldFrom = m_text.size();
    }
    SwitchUnlockedFileLocked(nullptr);
    // A closed log stays closed: it moves nowhere.
    m_laterFolders.clear();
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

std::string QuotedForLog(const std::string& text)
{
    constexpr std::size_t kShown = 64;
    std::string shown = text.substr(0, kShown);
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    std::replace_if(shown.begin(), shown.end(), isControl, '?');
    return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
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
    bool endsWithNewline = false;
    std::string stamped = StampedText(buffer, atLineStart, time, endsWithNewline);
    if (stamped.size() > kLogTextLimit)
    {
        CutWithMark(stamped, kLogTextLimit);
        endsWithNewline = true;
    }
    std::memcpy(buffer, stamped.c_str(), stamped.size() + 1);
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
    // An over-long text keeps its start and ends its line with the mark.
    if (FormatBounded(g_logText, kLogTextLimit, format, args) < 0)
        CutBufferWithMark(g_logText);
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
    const int length = C99Vsnprintf(buffer, kFormatStringLimit + 2, format, args);
    va_end(args);
    if (length < 0)
        return std::string();
    if (static_cast<std::size_t>(length) <= kFormatStringLimit)
        return std::string(buffer, static_cast<std::size_t>(length));
    return std::string(buffer, Utf8CutPoint(buffer, kFormatStringLimit));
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
