// A stand-in for the optional outside music library, built for the tests
// only and never shipped: the same exports the music player looks up, over
// an in-memory table of streams that the tests steer through the StandIn_
// functions. Nothing is played.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace
{
struct Stream
{
    std::string source;
    DWORD flags = 0;
    DWORD active = 0;
    std::uint64_t position = 0;
    std::uint64_t length = 1764000;  // ten seconds of 44.1 kHz 16-bit stereo
};

constexpr float kBytesPerSecond = 176400.0f;

std::map<DWORD, Stream> g_streams;
DWORD g_nextHandle = 0x100;
DWORD g_volume = 10000;
int g_error = 0;
BOOL g_initResult = TRUE;
std::string g_refused;
std::string g_journal;

void Record(const std::string& line)
{
    g_journal += line;
    g_journal += '\n';
}

Stream* Find(DWORD handle)
{
    auto found = g_streams.find(handle);
    if (found == g_streams.end())
    {
        g_error = 5;  // an invalid handle
        return nullptr;
    }
    return &found->second;
}
}

STANDIN_EXPORT BOOL WINAPI BASS_Init(int device, DWORD frequency, DWORD flags, HWND, const GUID*)
{
    Record("Init " + std::to_string(device) + " " + std::to_string(frequency) + " " + std::to_string(flags));
    if (!g_initResult)
        g_error = 23;
    return g_initResult;
}

STANDIN_EXPORT BOOL WINAPI BASS_Free()
{
    Record("Free");
    return TRUE;
}

STANDIN_EXPORT DWORD WINAPI BASS_GetVersion()
{
    return 0x02041000;
}

STANDIN_EXPORT int WINAPI BASS_ErrorGetCode()
{
    return g_error;
}

STANDIN_EXPORT DWORD WINAPI BASS_PluginLoad(const char* file, DWORD)
{
    Record(std::string("PluginLoad ") + file);
    g_error = 2;  // no plug-in files beside the tests
    return 0;
}

namespace
{
// The library's flag for a file name given as a wide string.
constexpr DWORD kUnicodeName = 0x80000000;

// A file name as the library is given it, in UTF-8 for the journal; a narrow
// name is marked, as only a wide one reaches every file.
std::string NameOf(const void* file, DWORD flags)
{
    if (!(flags & kUnicodeName))
        return std::string("narrow:") + static_cast<const char*>(file);
    const auto* wide = static_cast<const wchar_t*>(file);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string name(bytes > 0 ? static_cast<std::size_t>(bytes) : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), bytes, nullptr, nullptr);
    if (!name.empty())
        name.pop_back();
    return name;
}
}  // namespace

STANDIN_EXPORT DWORD WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, std::uint64_t offset,
                                                  std::uint64_t length, DWORD flags)
{
    const std::string source = memory ? "memory " + std::to_string(length) : NameOf(file, flags);
    Record("StreamCreateFile " + source);
    if (!g_refused.empty() && source.find(g_refused) != std::string::npos)
    {
        g_error = 41;  // unsupported format
        return 0;
    }
    const DWORD handle = g_nextHandle++;
    g_streams[handle].source = source;
    return handle;
}

STANDIN_EXPORT BOOL WINAPI BASS_StreamFree(DWORD handle)
{
    Record("StreamFree " + std::to_string(handle));
    return g_streams.erase(handle) ? TRUE : FALSE;
}

STANDIN_EXPORT DWORD WINAPI BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask)
{
    Stream* stream = Find(handle);
    if (!stream)
        return static_cast<DWORD>(-1);
    stream->flags = (stream->flags & ~mask) | (flags & mask);
    return stream->flags;
}

STANDIN_EXPORT BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    Stream* stream = Find(handle);
    if (!stream)
        return FALSE;
    Record("ChannelPlay " + stream->source + ((stream->flags & 4) ? " looped" : " once"));
    if (restart)
        stream->position = 0;
    stream->active = 1;
    return TRUE;
}

STANDIN_EXPORT BOOL WINAPI BASS_ChannelStop(DWORD handle)
{
    Stream* stream = Find(handle);
    if (!stream)
        return FALSE;
    Record("ChannelStop " + stream->source);
    stream->active = 0;
    return TRUE;
}

STANDIN_EXPORT DWORD WINAPI BASS_ChannelIsActive(DWORD handle)
{
    Stream* stream = Find(handle);
    return stream ? stream->active : 0;
}

STANDIN_EXPORT std::uint64_t WINAPI BASS_ChannelGetPosition(DWORD handle, DWORD)
{
    Stream* stream = Find(handle);
    return stream ? stream->position : ~std::uint64_t(0);
}

STANDIN_EXPORT std::uint64_t WINAPI BASS_ChannelGetLength(DWORD handle, DWORD)
{
    Stream* stream = Find(handle);
    return stream ? stream->length : ~std::uint64_t(0);
}

STANDIN_EXPORT float WINAPI BASS_ChannelBytes2Seconds(DWORD, std::uint64_t bytes)
{
    return static_cast<float>(bytes) / kBytesPerSecond;
}

STANDIN_EXPORT BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    if (option != 5)
        return FALSE;
    Record("SetConfig " + std::to_string(value));
    g_volume = value;
    return TRUE;
}

STANDIN_EXPORT DWORD WINAPI BASS_GetConfig(DWORD option)
{
    return option == 5 ? g_volume : static_cast<DWORD>(-1);
}

// ---- steering by the tests

STANDIN_EXPORT void StandIn_Reset()
{
    g_streams.clear();
    g_volume = 10000;
    g_error = 0;
    g_initResult = TRUE;
    g_refused.clear();
    g_journal.clear();
}

STANDIN_EXPORT void StandIn_FailInit()
{
    g_initResult = FALSE;
}

STANDIN_EXPORT void StandIn_RefuseSourcesContaining(const char* text)
{
    g_refused = text;
}

STANDIN_EXPORT void StandIn_SetActive(DWORD handle, DWORD active)
{
    if (Stream* stream = Find(handle))
        stream->active = active;
}

STANDIN_EXPORT void StandIn_SetPositionSeconds(DWORD handle, float seconds)
{
    if (Stream* stream = Find(handle))
        stream->position = static_cast<std::uint64_t>(seconds * kBytesPerSecond);
}

STANDIN_EXPORT DWORD StandIn_Volume()
{
    return g_volume;
}

// Copies the journal (one call a line) and empties it.
STANDIN_EXPORT int StandIn_TakeJournal(char* out, int size)
{
    const int n = static_cast<int>(g_journal.size());
    if (out && size > n)
        std::memcpy(out, g_journal.c_str(), static_cast<std::size_t>(n) + 1);
    g_journal.clear();
    return n;
}
