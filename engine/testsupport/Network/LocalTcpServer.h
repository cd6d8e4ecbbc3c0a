#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace TestSupport
{
// One accepted connection of a LocalTcpServer: line and byte reads with a
// time limit, and writes.
class CSinkConnection
{
public:
    explicit CSinkConnection(SOCKET socket) : m_socket(socket) {}

    // A line without its "\r\n" (or "\n"); false when the peer closed or went
    // quiet for the time limit.
    bool ReadLine(std::string& line);
    bool ReadBytes(std::size_t count, std::string& bytes);
    bool Send(const std::string& text);

private:
    bool Fill();

    SOCKET m_socket;
    std::string m_buffer;
};

// A TCP server on 127.0.0.1 and a port the system picks; one thread accepts
// connections and hands each to the handler in turn. Tests point the
// programs' endpoints at it, so nothing they send leaves the machine.
class LocalTcpServer
{
public:
    using Handler = std::function<void(CSinkConnection&)>;

    explicit LocalTcpServer(Handler handler);
    ~LocalTcpServer();
    LocalTcpServer(const LocalTcpServer&) = delete;
    LocalTcpServer& operator=(const LocalTcpServer&) = delete;

    uint16_t Port() const { return m_port; }
    bool IsListening() const { return m_listener != INVALID_SOCKET; }

private:
    void AcceptLoop();

    Handler m_handler;
    SOCKET m_listener = INVALID_SOCKET;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
}
