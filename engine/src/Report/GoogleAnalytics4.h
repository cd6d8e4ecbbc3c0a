#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Report/HttpClient.h"

// Where usage statistics go: the collection service and the measurement id
// its queries carry. Both come from the settings (ReportSettings.h); without
// them the sender sends nothing.
struct UsageEndpoint
{
    bool secure = true;
    std::string host;
    // 0: the scheme's standard port.
    INTERNET_PORT port = 0;
    std::string measurementId;
    // Scheme and host for the "Origin" header; empty: no such header.
    std::string origin;

    bool IsComplete() const { return !host.empty() && !measurementId.empty(); }
};

// Reads "https://host[:port]" or "http://host[:port]" (a closing '/' is
// allowed) into the endpoint's scheme, host and port; false for anything else.
bool ParseEndpointAddress(const std::string& address, UsageEndpoint& endpoint);
// The endpoint the settings give; incomplete when they give none.
UsageEndpoint ReadUsageEndpoint();

// What a test replaces; every empty member takes the program's own.
struct UsageSenderOptions
{
    // Default: ReadUsageEndpoint.
    std::optional<UsageEndpoint> endpoint;
    // Default: a CHttpClient for the endpoint (none when it is incomplete).
    std::unique_ptr<IHttpRequester> transport;
    // Milliseconds; default timeGetTime.
    std::function<uint32_t()> clock;
    // Numbers 0 to 32767; default the process's generator, seeded once from
    // the system's random source.
    std::function<uint32_t()> random;
    // Default IsProcessShuttingDown.
    std::function<bool()> isShuttingDown;
    // The system's user agent; default ObtainUserAgentString.
    std::function<std::optional<std::string>()> systemUserAgent;
};

// The usage-statistics sender: one POST request to "/g/collect" per event,
// its query built from the event, its parameters and the user properties.
// Its texts are in the ANSI code page, as the system's calls and the
// registry give them; they go out as UTF-8. Main thread only; requests
// finish on the HTTP client's threads.
class GoogleAnalytics4
{
public:
    GoogleAnalytics4(int32_t sessionCount, bool firstVisit, const std::string& clientId);
    GoogleAnalytics4(int32_t sessionCount, bool firstVisit, const std::string& clientId, UsageSenderOptions options);
    // Sends "end", unless the process is already ending.
    virtual ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    using Parameters = std::map<std::string, std::string>;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    // Append "&sr=" or "&ul=" and the encoded text to the base query.
    void SetScreenResolution(const std::string& resolution);
    void SetUserLanguage(const std::string& language);
    void SetUserProperty(const std::string& name, const std::string& value);

    // An event without parameters; "supportSession" goes out as "page_view".
    void SendEvent(const std::string& name);
    void Send(const std::string& name, const Parameters& parameters);
    void SendScreenView(const std::string& page);
    void SendTiming(uint32_t milliseconds);

    std::string GetUserAgent();
    // Hands the request headers to the client; a header whose value holds a
    // line break (an agent or an origin) is left out.
    void UpdateHeaders();
    void Post(const std::string& path);
    void AppendPendingQuery(std::string& query);

    // ---- Read access -------------------------------------------------------
    const std::string& GetBaseQuery() const { return m_baseQuery; }
    int32_t GetSessionId() const { return m_sessionId; }
    int32_t GetSessionCount() const { return m_sessionCount; }
    bool IsSending() const { return m_transport != nullptr; }

private:
    static constexpr const char* kCollectPath = "/g/collect?";
    static constexpr const char* kReferrer = "Application";

    void Issue(const std::string& path);

    UsageEndpoint m_endpoint;
    std::function<uint32_t()> m_clock;
    std::function<uint32_t()> m_random;
    std::function<bool()> m_isShuttingDown;
    std::function<std::optional<std::string>()> m_systemUserAgent;
    std::unique_ptr<IHttpRequester> m_transport;

    std::string m_clientId;
    std::string m_baseQuery;
    std::string m_screenResolution;
    std::string m_userLanguage;
    std::string m_appVersion;
    std::string m_appName;
    std::string m_pendingQuery;
    uint32_t m_lastEventTime = 0;
    std::string m_pageLocation;
    int32_t m_sessionCount = 0;
    int32_t m_sessionId = 0;
    int32_t m_hitNumber = 0;
    bool m_firstVisit = false;
    std::map<std::string, std::string> m_userProperties;
};

// Bytes other than ASCII letters, digits and "-._~" become "%XX" (upper-case
// hexadecimal).
std::string PercentEncode(const std::string& text);
