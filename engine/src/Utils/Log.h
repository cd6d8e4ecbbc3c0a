#pragma once

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Format checking for the printf-style entry points; the archetype follows the
// stdio the C runtime headers selected, which is the one the formatting uses.
#if defined(__MINGW_PRINTF_FORMAT)
#define GALLOWMERE_PRINTF_FORMAT(formatIndex, firstArg) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, formatIndex, firstArg)))
#elif defined(__GNUC__)
#define GALLOWMERE_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define GALLOWMERE_PRINTF_FORMAT(formatIndex, firstArg)
#endif

// Size of the log text buffer and of each rotating format buffer, and the
// longest text either holds.
constexpr std::size_t kLogBufferSize = 15000;
constexpr std::size_t kLogTextLimit = 14997;
// Longest text FormatString returns; a longer result is cut to it.
constexpr std::size_t kFormatStringLimit = 4090;
// Most of the text logged while no file was open that a file gets when it
// opens (the latest part, from a line start).
constexpr std::size_t kLogHeldTextLimit = 64 * 1024;
// What ends a line cut short to fit the buffer: the next line then starts
// on a line of its own, with its stamp.
constexpr char kLogCutMark[] = " [line cut]\n";

class CLog
{
public:
    CLog() = default;
    virtual ~CLog() = default;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    virtual bool Write(const char* text) = 0;
    virtual bool Close();
    virtual std::string GetText();
    virtual std::string GetName();

    // Whether the last text that went through LogPrintf ended with a newline.
    bool IsAtLineStart() const;

protected:
    // Guards the log's own fields; recursive so a crash path that runs on a
    // thread already inside Write can still read the log.
    mutable std::recursive_mutex m_mutex;
    std::string m_name;

private:
    friend void LogPrintfV(CLog& log, const char* format, va_list args);

    // Guarded by the LogPrintf lock, not by m_mutex.
    bool m_atLineStart = true;
};

class CLogFile : public CLog
{
public:
    CLogFile() = default;
    ~CLogFile() override;

    // Opens (empties) the file, a UTF-8 path, and writes into it first what
    // was logged while no file was open: the lines of the start before the
    // log could be named say why a run went as it did. Every later text goes
    // to the end the file has at that moment, so that a text never lands
    // where another writer of the same file (another copy of the program)
    // has cut the file short. A write that fails later (a full disk) leaves
    // the log in memory, and the text says why.
    bool Open(const std::string& fileName);
    // The same, with the system's error when the file cannot be opened or
    // written (ERROR_SUCCESS when it could); the notice lines, stamped, come
    // first in the file, before what was held.
    DWORD OpenFile(const std::string& fileName, const std::string& notice);
    // Opens the file of that name in the first of the folders (UTF-8, with
    // or without their final backslash) where it can be written; a folder
    // that does not exist yet is made, with its parents, and a folder that
    // is not a full path is never used (it would depend on the current
    // folder). The file starts with a line for every folder passed over,
    // naming it, why it could not be used and where the log is instead.
    // When no folder can be used the log stays in memory and says why;
    // false then.
    //
    // A write that fails later (a full disk) moves the log on along the
    // folders after the one in use, as if that folder could not be used:
    // the new file starts with the line saying so and then holds the run's
    // text from its start (its latest part when it is long); the text says
    // so where it happened.
    bool OpenInFirstUsableFolder(const std::vector<std::string>& folders, const std::string& fileName);
    bool Write(const char* text) override;
    // Appends the bytes, as they go to the file (lines ended by CR LF), to
    // the file the log writes at this moment, without the log's lock and
    // without the heap: for a writer that cannot wait or allocate, such as
    // a crashed thread while another one holds the lock or moves the log
    // along its folders. The log's text does not get them. False when the
    // log has no file or the write failed.
    bool AppendToFileWithoutLock(const char* bytes, std::size_t length);
    bool Close() override;
    std::string GetText() override;
    // -1: unlimited; n > 0: n more texts, then suspended; 0: suspended (the
    // latest texts are kept in a small ring until the budget returns to -1).
    virtual void SetLineBudget(int budget);

private:
    // Each place the log could not go to ("Log folder \"...\" cannot be
    // used") and why.
    using PassedOver = std::vector<std::pair<std::string, std::string>>;

    void AppendLocked(const char* text, std::size_t length);
    void AppendNoticeLocked(const std::string& stamped);
    DWORD OpenLocked(const std::string& fileName, const std::string& stampedNotice, std::size_t heldFrom);
    bool OpenInChainLocked(const std::vector<std::string>& folders, PassedOver passedOver, std::size_t heldFrom);
    void MoveOnLocked(DWORD error);
    void CloseFileLocked();
    void SwitchUnlockedFileLocked(HANDLE file);
    DWORD WriteHeldTextLocked(std::size_t from);
    DWORD WriteToFileLocked(const char* text, std::size_t length);

    bool m_fileOpen = false;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::string m_text;
    // Where the part of the text that no file has seen begins.
    std::size_t m_heldFrom = 0;
    // Where the log goes when its file cannot be written any more: the
    // folders after the one in use, and the file's name in them.
    std::vector<std::string> m_laterFolders;
    std::string m_fileName;
    // A second handle on the file in use for AppendToFileWithoutLock,
    // switched under m_mutex when the log opens, moves or closes. A handle
    // replaced while such a writer may hold it is closed once none does.
    std::atomic<HANDLE> m_unlockedFile{nullptr};
    std::atomic<int> m_unlockedWriters{0};
    std::vector<HANDLE> m_retiredUnlockedFiles;
    int m_lineBudget = -1;
    int m_ringCapacity = 10;
    std::deque<std::string> m_ring;
};

// A log that forwards messages to another log.
class CExternLog : public CLogFile
{
public:
    explicit CExternLog(CLog* target) : m_target(target) {}

    void LogMessage(const char* message);

private:
    CLog* m_target;
};

// The process-wide log every part of the program writes to.
CLogFile& GetMainLog();

// The system's text for an error code: "error 5: Access is denied.", or
// "error 5" when the system has no text for it.
std::string SystemErrorText(DWORD error);

// A value as a log line quotes it: its first 64 bytes, "..." when there were
// more, and no control character that could start a line of its own.
std::string QuotedForLog(const std::string& text);

// Formats into the shared log text buffer, stamps each line with the local
// time and hands the text to the log. A text too long for the buffer is cut
// and ends in kLogCutMark, so that the next text starts a line of its own.
// Safe to call from any thread.
void LogPrintf(CLog& log, const char* format, ...) GALLOWMERE_PRINTF_FORMAT(2, 3);
void LogPrintfV(CLog& log, const char* format, va_list args);

// Rewrites the shared log text buffer with "HH:MM:SS:mmmm - " stamps (local
// time) in front of its lines; returns whether the text ends with a newline.
// A result longer than kLogTextLimit is cut, ending in kLogCutMark.
bool InsertLogTimestamps(bool atLineStart);
// The same on a caller's buffer of kLogBufferSize bytes and a given time.
bool InsertLogTimestamps(char* buffer, bool atLineStart, const SYSTEMTIME& time);

// printf-style formatting into a string of at most kFormatStringLimit
// bytes: a longer result is cut there, or before it when a UTF-8 character
// would be split; a failed one gives an empty string.
std::string FormatString(const char* format, ...) GALLOWMERE_PRINTF_FORMAT(1, 2);
// printf-style formatting into one of ten rotating buffers; the text stays
// valid for ten further calls.
char* FormatToRotatingBuffer(const char* format, ...) GALLOWMERE_PRINTF_FORMAT(1, 2);

// A vsnprintf-like primitive: C99 flavour (returns the needed length) or
// msvcrt's _vsnprintf flavour (returns -1 and may leave no terminator).
using VsnprintfFunction = int (*)(char* buffer, std::size_t count, const char* format, va_list args);

// Formats with _vsnprintf semantics whatever the primitive's flavour: the
// buffer (limit + 1 bytes) receives at most `limit` characters and is always
// terminated; returns the length, or -1 when the text did not fit or failed.
int FormatBounded(char* buffer, std::size_t limit, const char* format, va_list args);
int FormatBounded(char* buffer, std::size_t limit, const char* format, va_list args,
                  VsnprintfFunction primitive);
