#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A MIME mail with base64 attachments, built line by line and submitted over
// SMTP through libcurl.

// Where and how a message is submitted.
struct MailServer
{
    std::string host;
    uint16_t port = 25;
    // True: never use TLS. False: switch to TLS whenever the server offers it.
    bool plain = false;
};

class CMailMessage
{
public:
    CMailMessage();
    ~CMailMessage();
    CMailMessage(const CMailMessage&) = delete;
    CMailMessage& operator=(const CMailMessage&) = delete;

    // Each setter adds one header line, in call order. The addresses are also
    // the envelope: the recipient receives it, the sender sends it.
    void SetTo(const std::string& address);
    void SetFrom(const std::string& address, const std::string& displayName);
    void SetSubject(const std::string& text);
    // Reads the file (a UTF-8 path) whole and adds it; a file that cannot be
    // opened is left out. An empty name becomes the file's name.
    void AddAttachment(const std::string& path, const std::string& name);
    // Adds the attachment lines (once; the first read does it).
    void BuildBody();

    std::string GetNextLine();
    bool HasMoreLines();
    // Copies as much of the message as fits into the buffer (capacity bytes
    // at most), going on where the previous read stopped, also inside a
    // line; 0 at the end.
    std::size_t Read(char* buffer, std::size_t capacity);
    // The whole message (built first).
    std::string GetText();

    // The SMTP submission; true when the server accepted the message.
    bool Send(const MailServer& server);

    const std::string& GetRecipient() const { return m_recipient; }
    const std::string& GetSender() const { return m_sender; }

    // The marker between the parts of a message with several attachments.
    static constexpr const char* kBoundary = "7e3c1a95d04b28f6e1c9a37b5d02f84c";

private:
    void* m_transfer = nullptr;
    std::string m_recipient;
    std::string m_sender;
    std::vector<std::string> m_lines;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_attachments;
    uint32_t m_nextLine = 0;
    // Bytes of the next line already handed out by Read.
    std::size_t m_lineOffset = 0;
    bool m_built = false;
};

// libcurl's read callback over a CMailMessage: fills at most size × count
// bytes, 0 at the end of the message.
std::size_t MailReadCallback(char* buffer, std::size_t size, std::size_t count, void* message);

// Base64 (standard alphabet, '=' padding) without line breaks.
std::string Base64Encode(const std::string& bytes);
// Base64 cut into lines of 72 characters, each ended by "\r\n".
std::vector<std::string> Base64Lines(const std::string& bytes);
