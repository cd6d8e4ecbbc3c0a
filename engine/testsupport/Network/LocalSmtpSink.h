#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Network/LocalTcpServer.h"

namespace TestSupport
{
struct SmtpSinkMail
{
    // The envelope as the client gave it, angle brackets included.
    std::string from;
    std::vector<std::string> recipients;
    // The message with dot-stuffing undone, lines ended by "\r\n".
    std::string data;
};

// A plain SMTP server on 127.0.0.1 that accepts every mail and keeps it. It
// offers no STARTTLS, like a local relay.
class LocalSmtpSink
{
public:
    LocalSmtpSink();

    uint16_t Port() const { return m_server.Port(); }
    // "127.0.0.1:<port>".
    std::string Address() const;
    bool WaitForMails(std::size_t count, DWORD milliseconds);
    std::vector<SmtpSinkMail> Mails() const;
    // Every command line the clients sent, in order.
    std::vector<std::string> Commands() const;

private:
    void Serve(CSinkConnection& connection);
    bool ReadData(CSinkConnection& connection, std::string& data);

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<SmtpSinkMail> m_mails;
    std::vector<std::string> m_commands;
    LocalTcpServer m_server;
};
}
