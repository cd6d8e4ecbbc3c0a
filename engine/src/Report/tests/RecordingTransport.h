#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Report/GoogleAnalytics4.h"
#include "Report/HttpClient.h"

namespace ReportTest
{
// What a usage-statistics sender asked of its HTTP client.
struct TransportLog
{
    struct Call
    {
        std::string verb;
        std::string path;
        bool hasBody = false;
        std::string body;
        std::string referrer;
    };
    std::vector<Call> calls;
    std::vector<std::string> headers;
    bool destroyed = false;

    // The query of the n-th request, after "/g/collect?".
    std::string Query(std::size_t n) const
    {
        const std::string& path = calls.at(n).path;
        const std::string prefix = "/g/collect?";
        return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : "not a collect path: " + path;
    }

    // The event name ("en") of the n-th request.
    std::string Event(std::size_t n) const
    {
        std::string query = "&";
        query += Query(n);
        query += "&";
        const std::size_t start = query.find("&en=");
        if (start == std::string::npos)
            return "(no event)";
        return query.substr(start + 4, query.find('&', start + 1) - start - 4);
    }
};

class CRecordingTransport : public IHttpRequester
{
public:
    explicit CRecordingTransport(std::shared_ptr<TransportLog> log) : m_log(std::move(log)) {}
    ~CRecordingTransport() override { m_log->destroyed = true; }

    bool Request(const char* verb, const std::string& path, const std::string* body, const char* referrer) override
    {
        m_log->calls.push_back({verb, path, body != nullptr, body ? *body : "", referrer ? referrer : "(none)"});
        return false;
    }
    void SetHeaders(const std::string* text) override { m_log->headers.push_back(text ? *text : "(none)"); }

private:
    std::shared_ptr<TransportLog> m_log;
};

// An endpoint on this machine; the recording transport never connects to it.
inline UsageEndpoint RecordingEndpoint()
{
    UsageEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.measurementId = "G-TEST123";
    endpoint.origin = "https://clock.test";
    return endpoint;
}

// Sender options that record into the log instead of sending.
inline UsageSenderOptions RecordingOptions(const std::shared_ptr<TransportLog>& log)
{
    UsageSenderOptions options;
    options.endpoint = RecordingEndpoint();
    options.transport = std::make_unique<CRecordingTransport>(log);
    return options;
}
}
