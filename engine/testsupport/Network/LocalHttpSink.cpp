/*
 * Answers HTTP requests on the loopback address and keeps them for tests to inspect. The TCP
 * server's thread runs Serve for a connection, which parses one request, replies, stores it under
 * m_mutex and signals m_arrived. Test threads wait on that signal and then take a copy of the
 * list.
 */
#include "Network/LocalHttpSink.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace TestSupport
{
namespace
{
bool SameLetters(const std::string& a, const std::string& b)
{
    // The size check comes first because std::equal reads as many characters from b as a has. The
    // casts matter too, since tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    // For "  12 \t" first is 2 and the last kept index is 3, so two characters remain: "12".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}

std::string HttpSinkRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (SameLetters(key, name))
            return value;
    return std::string();
}

bool HttpSinkRequest::HasHeader(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameLetters(h.first, name); });
}

// m_server is the last member, so the mutex and list exist before its thread starts, and the
// thread is joined before they are destroyed.
LocalHttpSink::LocalHttpSink() : m_server([this](CSinkConnection& connection) { Serve(connection); }) {}

std::string LocalHttpSink::Address() const
{
    return "http://127.0.0.1:" + std::to_string(Port());
}

void LocalHttpSink::Serve(CSinkConnection& connection)
{
    HttpSinkRequest request;
    std::string line;
    if (!connection.ReadLine(line))
        return;
    const std::size_t firstBlank = line.find(' ');
    // "POST /a HTTP/1.1" has blanks at 4 and 7, giving the method "POST" and a target of 7 - 4 - 1
    // = 2 characters, "/a".
    const std::size_t secondBlank = line.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos)
        return;
    request.method = line.substr(0, firstBlank);
    request.target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    while (connection.ReadLine(line) && !line.empty())
    {
        // Splitting at the first colon keeps later ones in the value, such as the port in a Host
        // header; a line without a colon is skipped.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
    }
    const std::string length = request.Header("Content-Length");
    if (!length.empty())
        connection.ReadBytes(std::strtoul(length.c_str(), nullptr, 10), request.body);
    // The reply goes out before the request is stored, so a client can be finished while
    // Requests() still lacks its entry; call WaitForRequests first.
    connection.Send("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(std::move(request));
    }
    m_arrived.notify_all();
}

bool LocalHttpSink::WaitForRequests(std::size_t count, DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers requests that came before the call as well as spurious wakeups. The
    // count is the total since construction, not the number of new arrivals.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&] { return m_requests.size() >= count; });
}

std::vector<HttpSinkRequest> LocalHttpSink::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}
}
