/*
 * Carries messages between the two processes over byte pipes, each as a raw copy of a fixed header
 * followed by its text. The pipe keeps no message borders, so textLength in the header alone tells
 * where the next message starts. WriteMessage and ReadMessage block until a whole message has
 * passed, while CMessageReader::Take reads what has arrived and keeps an incomplete tail in its
 * buffer. Both reading paths go through FromHeader, which bounds the length before a text is sized
 * by it.
 */
#include "Sound/DirectShow/HostMessages.h"

#include <cstring>

namespace DirectShowHost
{
namespace
{
// The header as it travels; both ends are builds of one program.
struct Header
{
    std::uint32_t textLength;
    std::uint32_t flags;
    std::int32_t value;
    std::int32_t volume;
    std::uint64_t sequence;
    double position;
    double duration;
    double heard;
    std::uint8_t kind;
};

bool WriteAll(HANDLE pipe, const char* bytes, std::size_t length)
{
    while (length > 0)
    {
        DWORD written = 0;
        // A success that moved no bytes counts as failure, or the loop would never end.
        if (!WriteFile(pipe, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0)
            return false;
        bytes += written;
        length -= written;
    }
    return true;
}

bool ReadAll(HANDLE pipe, char* bytes, std::size_t length)
{
    // A length of 0 returns true without touching the pipe, so a message with an empty text does
    // not wait for more.
    while (length > 0)
    {
        DWORD read = 0;
        if (!ReadFile(pipe, bytes, static_cast<DWORD>(length), &read, nullptr) || read == 0)
            return false;
        bytes += read;
        length -= read;
    }
    return true;
}

bool FromHeader(const Header& header, Message& message)
{
    if (header.textLength > kMaxText)
        return false;
    // The kind is not checked against the enum: an unknown number passes through to the caller.
    message.kind = static_cast<Kind>(header.kind);
    message.flags = header.flags;
    message.value = header.value;
    message.volume = header.volume;
    message.sequence = header.sequence;
    message.position = header.position;
    message.duration = header.duration;
    message.heard = header.heard;
    return true;
}
}  // namespace

bool Message::SameStatus(const Message& other) const
{
    return kind == other.kind && flags == other.flags && value == other.value && volume == other.volume &&
           sequence == other.sequence && position == other.position && duration == other.duration &&
           heard == other.heard && text == other.text;
}

bool WriteMessage(HANDLE pipe, const Message& message)
{
    // Refused before any byte is written, so the stream stays in step for the next message.
    if (message.text.size() > kMaxText)
        return false;
    Header header{};
    header.textLength = static_cast<std::uint32_t>(message.text.size());
    header.flags = message.flags;
    header.value = message.value;
    header.volume = message.volume;
    header.sequence = message.sequence;
    header.position = message.position;
    header.duration = message.duration;
    header.heard = message.heard;
    header.kind = static_cast<std::uint8_t>(message.kind);
    // One write for the whole message: the reader never sees half a header
    // for long.
    std::string bytes(sizeof(header) + message.text.size(), '\0');
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + sizeof(header), message.text.data(), message.text.size());
    return WriteAll(pipe, bytes.data(), bytes.size());
}

bool ReadMessage(HANDLE pipe, Message& message)
{
    Header header{};
    if (!ReadAll(pipe, reinterpret_cast<char*>(&header), sizeof(header)) || !FromHeader(header, message))
        return false;
    message.text.assign(header.textLength, '\0');
    return ReadAll(pipe, message.text.data(), header.textLength);
}

bool CMessageReader::Take(HANDLE pipe, std::vector<Message>& messages)
{
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        return false;
    if (available > 0)
    {
        const std::size_t had = m_buffer.size();
        m_buffer.resize(had + available);
        DWORD read = 0;
        // The bytes are there: the read does not wait.
        if (!ReadFile(pipe, m_buffer.data() + had, available, &read, nullptr))
            return false;
        // Cut to what was read, so that the zeros of the resize are never parsed as a header.
        m_buffer.resize(had + read);
    }
    std::size_t at = 0;
    while (m_buffer.size() - at >= sizeof(Header))
    {
        Header header{};
        // Copied out because a message may start at an offset not aligned for Header.
        std::memcpy(&header, m_buffer.data() + at, sizeof(header));
        Message message;
        if (!FromHeader(header, message))
            return false;
        // With a 56-byte header and 150 bytes buffered, a first text of 10 moves at to 66; a
        // second of 40 finds only 28 of its bytes, so 84 bytes stay for the next Take.
        if (m_buffer.size() - at - sizeof(header) < header.textLength)
            break;
        message.text.assign(m_buffer, at + sizeof(header), header.textLength);
        at += sizeof(header) + header.textLength;
        messages.push_back(std::move(message));
    }
    m_buffer.erase(0, at);
    return true;
}
}  // namespace DirectShowHost
