/*
 * Runs a loopback TCP listener on its own thread and gives connection handlers buffered reads and
 * complete writes. The constructor binds, learns its port and starts AcceptLoop, which serves one
 * client at a time and closes the socket once the handler returns. ReadLine and ReadBytes share
 * one buffer that Fill extends, so a handler can switch between them without losing bytes.
 */
#include "Network/LocalTcpServer.h"

#include <ws2tcpip.h>

namespace TestSupport
{
namespace
{
// Long enough for a slow Wine start, short enough that a stuck peer fails
// the test instead of hanging it.
constexpr DWORD kReadTimeoutMilliseconds = 20000;

void EnsureWinsock()
{
    // The static local makes WSAStartup run once per process, even when servers are built on
    // several threads. A failure is not reported here; it shows when socket() fails.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    static_cast<void>(started);
}
}

bool CSinkConnection::Fill()
{
    char chunk[4096];
    const int received = recv(m_socket, chunk, sizeof chunk, 0);
    // Zero means the peer closed its side; a negative result is an error, including the receive
    // timeout set in AcceptLoop.
    if (received <= 0)
        return false;
    m_buffer.append(chunk, static_cast<std::size_t>(received));
    return true;
}

bool CSinkConnection::ReadLine(std::string& line)
{
    for (;;)
    {
        const std::size_t end = m_buffer.find('\n');
        if (end != std::string::npos)
        {
            line = m_buffer.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Only the line and its newline go; what arrived after them stays for the next read.
            m_buffer.erase(0, end + 1);
            return true;
        }
        if (!Fill())
            return false;
    }
}

bool CSinkConnection::ReadBytes(std::size_t count, std::string& bytes)
{
    while (m_buffer.size() < count)
        if (!Fill())
            return false;
    // Reached only with count bytes at hand, so a failed read leaves the caller's string
    // untouched.
    bytes = m_buffer.substr(0, count);
    m_buffer.erase(0, count);
    return true;
}

bool CSinkConnection::Send(const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size())
    {
        // send may accept just part of the data, so the loop continues from the first unsent byte.
        const int n = send(m_socket, text.data() + sent, static_cast<int>(text.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

LocalTcpServer::LocalTcpServer(Handler handler) : m_handler(std::move(handler))
{
    EnsureWinsock();
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listener == INVALID_SOCKET)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    // Binding to port 0 lets the system choose, and getsockname then reads the choice back. If a
    // step fails, the port stays 0 and no thread starts.
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, SOMAXCONN) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        closesocket(m_listener);
        m_listener = INVALID_SOCKET;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { AcceptLoop(); });
}

LocalTcpServer::~LocalTcpServer()
{
    // The order matters: the flag ends the loop, the join waits for it, and only then may the
    // listener it uses be closed. A handler still waiting for data can hold up the join until its
    // read times out.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener != INVALID_SOCKET)
        closesocket(m_listener);
}

void LocalTcpServer::AcceptLoop()
{
    while (!m_stop)
    {
        // select overwrites the set, so it is rebuilt each round. The wait of 50000 microseconds
        // lets an idle loop notice m_stop within about 50 ms.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listener, &readable);
        timeval wait{0, 50000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
            continue;
        SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            continue;
        DWORD timeout = kReadTimeoutMilliseconds;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        CSinkConnection connection(client);
        m_handler(connection);
        shutdown(client, SD_BOTH);
        closesocket(client);
    }
}
}
