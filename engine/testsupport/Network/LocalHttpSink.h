#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Network/LocalTcpServer.h"

namespace TestSupport
{
struct HttpSinkRequest
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case); empty when none.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// An HTTP server on 127.0.0.1 that notes every request and answers each with
// "204 No Content".
class LocalHttpSink
{
public:
    LocalHttpSink();

    uint16_t Port() const { return m_server.Port(); }
    // "http://127.0.0.1:<port>".
    std::string Address() const;
    // True when at least count requests arrived within the time.
    bool WaitForRequests(std::size_t count, DWORD milliseconds);
    std::vector<HttpSinkRequest> Requests() const;

private:
    void Serve(CSinkConnection& connection);

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<HttpSinkRequest> m_requests;
    LocalTcpServer m_server;
};
}
