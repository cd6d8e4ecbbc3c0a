/*
 * Assembles a mail as a list of text lines and streams it to an SMTP server through libcurl. The
 * setters append header lines, and attachments are encoded when they are added but kept apart
 * until BuildBody writes them behind the headers. HasMoreLines, GetNextLine, Read and GetText each
 * trigger that step, so headers and attachments must be complete before the first of them runs.
 * Send hands the object to libcurl, which pulls the bytes through MailReadCallback and Read. The
 * read position only moves forward, so one object serves one submission.
 */
#include "Report/MailMessage.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "Utils/FileBytes.h"

namespace
{
// A multiple of four, so no Base64 group is split across lines: a full line carries 54 bytes.
constexpr std::size_t kLineLength = 72;
// A server that stops answering must not keep a hidden process alive.
constexpr long kConnectTimeoutSeconds = 30;
// Covers the whole submission, connecting included, so a large message over a slow link has to fit
// into it.
constexpr long kTransferTimeoutSeconds = 300;

std::string NameAfterLastBackslash(const std::string& path)
{
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}

// Turns each three bytes into four characters of six bits. One or two bytes left over are padded
// with zero bits and '=': "M" (0x4D) gives the indexes 19 and 16, hence "TQ==".
std::string Base64Encode(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3)
    {
        // The casts to uint8_t come first because char may be signed: a byte from 0x80 up would
        // otherwise extend its sign over the higher bits.
        const uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                           uint8_t(bytes[i + 2]);
        text += alphabet[n >> 18];
        text += alphabet[(n >> 12) & 63];
        text += alphabet[(n >> 6) & 63];
        text += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0)
    {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2)
            n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        text += alphabet[n >> 18];
        text += alphabet[(n >> 12) & 63];
        text += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// 100 bytes become 136 characters, so one line of 72 and one of 64, each plus its line end. Empty
// input gives no lines.
std::vector<std::string> Base64Lines(const std::string& bytes)
{
    const std::string text = Base64Encode(bytes);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size(); start += kLineLength)
        lines.push_back(text.substr(start, kLineLength) + "\r\n");
    return lines;
}

CMailMessage::CMailMessage() = default;

CMailMessage::~CMailMessage()
{
    if (m_transfer)
        curl_easy_cleanup(static_cast<CURL*>(m_transfer));
}

void CMailMessage::SetTo(const std::string& address)
{
    m_recipient = address;
    m_lines.push_back("To: <" + address + ">\r\n");
}

void CMailMessage::SetFrom(const std::string& address, const std::string& displayName)
{
    m_sender = address;
    m_lines.push_back("From: " + displayName + " <" + address + ">\r\n");
}

void CMailMessage::SetSubject(const std::string& text)
{
    m_lines.push_back("Subject: " + text + "\r\n");
}

void CMailMessage::AddAttachment(const std::string& path, const std::string& name)
{
    std::string bytes;
    // A file that fails here does not count as an attachment, so it cannot turn the message into a
    // multipart one.
    if (!ReadWholeFile(path, bytes))
        return;
    m_attachments.emplace_back(name.empty() ? NameAfterLastBackslash(path) : name, Base64Lines(bytes));
}

void CMailMessage::BuildBody()
{
    if (m_built)
        return;
    // Set before any line is added; a second run would append every attachment again.
    m_built = true;
    // A single attachment needs no marker: its content headers directly follow the mail's own
    // header lines and describe the whole body.
    const bool multipart = m_attachments.size() >= 2;
    // Delimiter lines start with "--", and '-' is not in the Base64 alphabet, so encoded data
    // cannot be taken for one.
    const std::string marker = std::string("==") + kBoundary + "==";
    if (multipart)
    {
        m_lines.push_back("Content-Type: multipart/mixed; boundary=\"" + marker + "\"\r\n");
        m_lines.push_back("\r\n");
    }
    for (const auto& [name, lines] : m_attachments)
    {
        if (multipart)
            m_lines.push_back("--" + marker + "\r\n");
        m_lines.push_back("Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n");
        m_lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_lines.push_back("Content-Disposition: attachment; filename=\"" + name + "\"\r\n");
        m_lines.push_back("\r\n");
        m_lines.insert(m_lines.end(), lines.begin(), lines.end());
        m_lines.push_back("\r\n");
        m_lines.push_back("\r\n");
    }
    if (multipart)
        m_lines.push_back("--" + marker + "--\r\n");
}

bool CMailMessage::HasMoreLines()
{
    BuildBody();
    return m_nextLine < m_lines.size();
}

// Shares its position with Read: a line taken here is not sent by a later Send.
std::string CMailMessage::GetNextLine()
{
    BuildBody();
    if (m_nextLine >= m_lines.size())
        return std::string();
    m_lineOffset = 0;
    return m_lines[m_nextLine++];
}

std::size_t CMailMessage::Read(char* buffer, std::size_t capacity)
{
    BuildBody();
    // As many lines as fit: a transfer that took one short line per read
    // would send a large dump in tens of thousands of tiny pieces.
    std::size_t filled = 0;
    while (filled < capacity && m_nextLine < m_lines.size())
    {
        const std::string& line = m_lines[m_nextLine];
        // With 100 bytes of room and lines of 74, the first line goes out whole and the second
        // gives 26 bytes; m_lineOffset stays at 26 for the next call.
        const std::size_t count = std::min(capacity - filled, line.size() - m_lineOffset);
        std::memcpy(buffer + filled, line.data() + m_lineOffset, count);
        filled += count;
        m_lineOffset += count;
        if (m_lineOffset == line.size())
        {
            ++m_nextLine;
            m_lineOffset = 0;
        }
    }
    return filled;
}

// Leaves the read position alone, so it can be called before or between reads.
std::string CMailMessage::GetText()
{
    BuildBody();
    std::string text;
    for (const std::string& line : m_lines)
        text += line;
    return text;
}

std::size_t MailReadCallback(char* buffer, std::size_t size, std::size_t count, void* message)
{
    if (size == 0 || count == 0)
        return 0;
    return static_cast<CMailMessage*>(message)->Read(buffer, size * count);
}

bool CMailMessage::Send(const MailServer& server)
{
    if (!m_transfer)
        m_transfer = curl_easy_init();
    if (!m_transfer)
        return false;
    CURL* transfer = static_cast<CURL*>(m_transfer);

    const std::string url = "smtp://" + server.host + ":" + std::to_string(server.port);
    const std::string from = "<" + m_sender + ">";
    // libcurl keeps only the pointer to this list, unlike the strings set below, which it copies.
    // The list must therefore outlive curl_easy_perform.
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + m_recipient + ">").c_str());
    curl_easy_setopt(transfer, CURLOPT_URL, url.c_str());
    curl_easy_setopt(transfer, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(transfer, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(transfer, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(transfer, CURLOPT_READFUNCTION, &MailReadCallback);
    // Arrives as the callback's last argument, which MailReadCallback casts back to CMailMessage.
    curl_easy_setopt(transfer, CURLOPT_READDATA, this);
    curl_easy_setopt(transfer, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(transfer, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(transfer, CURLOPT_USE_SSL, server.plain ? static_cast<long>(CURLUSESSL_NONE)
                                                             : static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(transfer, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(transfer, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);

    const CURLcode result = curl_easy_perform(transfer);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(transfer);
    // Cleared so that the destructor does not release the handle a second time.
    m_transfer = nullptr;
    return result == CURLE_OK;
}
