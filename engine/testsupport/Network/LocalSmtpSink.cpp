/*
 * Plays the server side of an SMTP conversation and keeps the mails and command lines it receives.
 * Serve runs on the TCP server's thread, builds up one mail across the MAIL, RCPT and DATA
 * commands, and publishes it under m_mutex before signalling m_arrived. Test threads wait for a
 * number of mails and read copies.
 */
#include "Network/LocalSmtpSink.h"

#include <cctype>
#include <chrono>

namespace TestSupport
{
namespace
{
std::string Verb(const std::string& line)
{
    // The colon ends the verb as well as the blank, and a line with neither is taken whole; "mail
    // from:<a@b>" gives "MAIL".
    std::string verb = line.substr(0, line.find_first_of(" :"));
    for (char& c : verb)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return verb;
}

// "MAIL FROM:<a@b> SIZE=10" gives "<a@b>".
std::string Argument(const std::string& line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos)
        return std::string();
    // In "MAIL FROM:<a@b> SIZE=10" the colon is at 9, leaving "<a@b> SIZE=10"; the closing bracket
    // at 4 then cuts it to five characters, which drops the parameters.
    std::string argument = line.substr(colon + 1);
    const std::size_t close = argument.find('>');
    if (close != std::string::npos)
        argument.resize(close + 1);
    const std::size_t open = argument.find('<');
    return open == std::string::npos ? argument : argument.substr(open);
}
}

LocalSmtpSink::LocalSmtpSink() : m_server([this](CSinkConnection& connection) { Serve(connection); }) {}

std::string LocalSmtpSink::Address() const
{
    return "127.0.0.1:" + std::to_string(Port());
}

bool LocalSmtpSink::ReadData(CSinkConnection& connection, std::string& data)
{
    std::string line;
    while (connection.ReadLine(line))
    {
        // The end test must precede the unstuffing: a content line "." travels as ".." and would
        // otherwise end the message early.
        if (line == ".")
            return true;
        if (!line.empty() && line[0] == '.')
            line.erase(0, 1);
        data += line + "\r\n";
    }
    // The connection ended before the closing dot; Serve then returns and the partial mail is not
    // stored.
    return false;
}

void LocalSmtpSink::Serve(CSinkConnection& connection)
{
    connection.Send("220 sink ESMTP\r\n");
    SmtpSinkMail mail;
    std::string line;
    while (connection.ReadLine(line))
    {
        {
            // Commands are noted before their reply is sent, so a client that has its answer can
            // count on finding the line here. Message text is read by ReadData and does not show
            // up in this list.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_commands.push_back(line);
        }
        const std::string verb = Verb(line);
        // The hyphen after the first 250 marks a reply that goes on; the blank after the second
        // marks its last line.
        if (verb == "EHLO")
            connection.Send("250-sink\r\n250 8BITMIME\r\n");
        else if (verb == "MAIL")
        {
            // A new MAIL starts a fresh envelope, so recipients and text of the previous one don't
            // carry over.
            mail = SmtpSinkMail();
            mail.from = Argument(line);
            connection.Send("250 OK\r\n");
        }
        else if (verb == "RCPT")
        {
            mail.recipients.push_back(Argument(line));
            connection.Send("250 OK\r\n");
        }
        else if (verb == "DATA")
        {
            connection.Send("354 End data with <CR><LF>.<CR><LF>\r\n");
            if (!ReadData(connection, mail.data))
                return;
            // The client may see this reply before the mail is in the list, so tests need
            // WaitForMails before they look at Mails().
            connection.Send("250 OK queued\r\n");
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_mails.push_back(mail);
            }
            m_arrived.notify_all();
        }
        else if (verb == "QUIT")
        {
            connection.Send("221 Bye\r\n");
            return;
        }
        else if (verb == "HELO" || verb == "RSET" || verb == "NOOP")
            connection.Send("250 OK\r\n");
        else
            connection.Send("502 Not implemented\r\n");
    }
}

bool LocalSmtpSink::WaitForMails(std::size_t count, DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_mails.size() >= count; });
}

std::vector<SmtpSinkMail> LocalSmtpSink::Mails() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mails;
}

std::vector<std::string> LocalSmtpSink::Commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}
}
