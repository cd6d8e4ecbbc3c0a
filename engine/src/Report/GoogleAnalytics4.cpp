/*
 * Turns each usage event into one query string and hands it to the transport as a POST with an
 * empty body. The constructor fixes the endpoint, the session id and the base query; the setters
 * then extend that query, the user properties or the headers. SendEvent, SendScreenView and
 * SendTiming all end in Send, which adds the session's running state (hit number, time since the
 * last event, current page) and passes the result to Issue. Without a complete endpoint there is
 * no transport, and Issue drops the request while the state still advances.
 */
#include "Report/GoogleAnalytics4.h"

#include <mmsystem.h>
#include <urlmon.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

#include "Report/ReportSettings.h"
#include "Report/ReportSystemApis.h"
#include "Report/UsageIdentity.h"
#include "Utils/TextEncoding.h"

namespace
{
// Every generator of the process starts from the system's random source:
// an unseeded one would give every run the same session id.
uint32_t ProcessRandom()
{
    // Initialising the static generator is thread-safe by the language, but drawing from it
    // changes its state, so each draw takes the lock.
    static std::mutex mutex;
    static std::mt19937 generator = [] {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        std::vector<uint32_t> seed = {GetCurrentProcessId(), static_cast<uint32_t>(counter.LowPart),
                                      static_cast<uint32_t>(counter.HighPart), GetTickCount()};
        try
        {
            std::random_device device;
            seed.push_back(device());
            seed.push_back(device());
        }
        catch (...)
        {
            // The counter and the process id still differ from run to run.
        }
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937(sequence);
    }();
    std::lock_guard<std::mutex> lock(mutex);
    // Keeps the low 15 bits, 0 to 32767, the range that UsageSenderOptions::random promises.
    return generator() % 32768u;
}

std::optional<std::string> SystemUserAgent()
{
    char agent[1024];
    DWORD size = sizeof agent;
    if (FAILED(ObtainUserAgentString(0, agent, &size)))
        return std::nullopt;
    // The length is bounded by the buffer, so the copy stays inside it even if no terminator is
    // found.
    return std::string(agent, strnlen(agent, sizeof agent));
}

std::string Decimal(int64_t value)
{
    return std::to_string(value);
}

// The texts come from the system's ANSI calls and the registry, while the
// requests say charset=utf-8: a value is encoded from its UTF-8 bytes.
std::string EncodeValue(const std::string& text)
{
    // Pure ASCII is the same in both encodings and skips the conversion. Otherwise, with code page
    // 1252, the single byte E9 becomes the UTF-8 bytes C3 A9 and goes out as "%C3%A9".
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    return PercentEncode(ascii ? text : WideToUtf8(MultiByteToWide(text, CP_ACP)));
}

// A value with a line break would end its header and start one of the
// value's own choosing: such a header is left out.
void AppendHeader(std::string& headers, const char* name, const std::string& value)
{
    if (value.find_first_of("\r\n") != std::string::npos)
        return;
    headers += name;
    headers += ": " + value + "\n";
}
}

// ---- Endpoint -------------------------------------------------------------------

bool ParseEndpointAddress(const std::string& address, UsageEndpoint& endpoint)
{
    std::string rest;
    bool secure = true;
    if (address.rfind("https://", 0) == 0)
        rest = address.substr(8);
    else if (address.rfind("http://", 0) == 0)
    {
        rest = address.substr(7);
        secure = false;
    }
    else
        return false;
    // Drops one closing slash only; whatever remains must pass as host and port.
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string host;
    uint16_t port = 0;
    if (!ParseHostAndPort(rest, host, port))
        return false;
    // The endpoint is written only after everything has parsed, so a false return leaves the
    // caller's values as they were.
    endpoint.secure = secure;
    endpoint.host = host;
    endpoint.port = port;
    return true;
}

UsageEndpoint ReadUsageEndpoint()
{
    UsageEndpoint endpoint;
    const auto address = ReadReportSetting(ReportSetting::kAnalyticsEndpoint);
    const auto measurementId = ReadReportSetting(ReportSetting::kAnalyticsMeasurementId);
    // All or nothing: if either setting is missing or the address does not parse, an empty
    // endpoint is returned, whose IsComplete is false. The origin is optional and does not count
    // here.
    if (!address || !measurementId || !ParseEndpointAddress(*address, endpoint))
        return UsageEndpoint();
    endpoint.measurementId = *measurementId;
    endpoint.origin = ReadReportSetting(ReportSetting::kAnalyticsOrigin).value_or(std::string());
    return endpoint;
}

// ---- The sender -------------------------------------------------------------------

GoogleAnalytics4::GoogleAnalytics4(int32_t sessionCount, bool firstVisit, const std::string& clientId)
    : GoogleAnalytics4(sessionCount, firstVisit, clientId, UsageSenderOptions())
{
}

// Takes each replacement from the options or falls back to the program's own. The callables are
// set in the initialiser list because the body already uses them: GetUserAgent for the client,
// m_random for the session id and m_clock for the first event time.
GoogleAnalytics4::GoogleAnalytics4(int32_t sessionCount, bool firstVisit, const std::string& clientId,
                                   UsageSenderOptions options)
    : m_endpoint(options.endpoint ? *options.endpoint : ReadUsageEndpoint()),
      m_clock(options.clock ? std::move(options.clock) : [] { return static_cast<uint32_t>(timeGetTime()); }),
      m_random(options.random ? std::move(options.random) : ProcessRandom),
      m_isShuttingDown(options.isShuttingDown ? std::move(options.isShuttingDown) : IsProcessShuttingDown),
      m_systemUserAgent(options.systemUserAgent ? std::move(options.systemUserAgent) : SystemUserAgent)
{
    // With an incomplete endpoint even a transport given in the options is not taken, so
    // m_transport stays null and IsSending reports false.
    if (m_endpoint.IsComplete())
    {
        if (options.transport)
            m_transport = std::move(options.transport);
        else
        {
            auto client = std::make_unique<CHttpClient>(GetUserAgent());
            client->SetHost(m_endpoint.host);
            client->SetSecure(m_endpoint.secure);
            client->SetPort(m_endpoint.port);
            m_transport = std::move(client);
        }
    }

    m_appName = "undefined";
    m_clientId = clientId;
    // The values come from the settings: encoded, so that none can add a
    // parameter of its own.
    m_baseQuery = "v=2&tid=" + EncodeValue(m_endpoint.measurementId) + "&cid=" + EncodeValue(m_clientId) + "&seg=1";
    m_sessionCount = sessionCount;
    m_firstVisit = firstVisit;
    m_sessionId = static_cast<int32_t>(m_random() % 1000000001u);
    m_hitNumber = 0;
    // The first event's engagement time counts from here.
    m_lastEventTime = m_clock();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    if (m_isShuttingDown())
    {
        // The network library may already be unloaded: neither the closing
        // event nor closing the connection may touch it now.
        static_cast<void>(m_transport.release());
        return;
    }
    SendEvent("end");
    // The client waits a moment for the requests under way, "end" among them.
    m_transport.reset();
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    // Stored before UpdateHeaders runs, because the user agent is built from the name and version
    // when the system gives none.
    m_appName = name;
    SetUserProperty("app_name", name);
    UpdateHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_appVersion = version;
    SetUserProperty("app_version", version);
    UpdateHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution)
{
    m_screenResolution = resolution;
    // Added to the base query, so later events carry it but earlier ones did not. Each call
    // appends another "sr", so this is meant to be called once per sender; the same goes for the
    // language below.
    m_baseQuery += "&sr=" + EncodeValue(resolution);
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language)
{
    m_userLanguage = language;
    m_baseQuery += "&ul=" + EncodeValue(language);
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    // Setting a name again replaces its value; Send reads the map anew for each event.
    m_userProperties[name] = value;
}

std::string GoogleAnalytics4::GetUserAgent()
{
    if (auto agent = m_systemUserAgent())
        return *agent;
    return m_appName + "/" + m_appVersion;
}

void GoogleAnalytics4::UpdateHeaders()
{
    if (!m_transport)
        return;
    // The whole set is rebuilt each time because SetHeaders replaces the previous text. The zero
    // Content-Length matches the empty body that Issue sends.
    std::string headers;
    AppendHeader(headers, "User-Agent", GetUserAgent());
    headers += "Content-Length: 0\n";
    headers += "Content-Type: text/plain; charset=utf-8\n";
    if (!m_endpoint.origin.empty())
        AppendHeader(headers, "Origin", m_endpoint.origin);
    headers += "sec-fetch-site: cross-site\n";
    headers += "sec-fetch-mode: no-cors\n";
    headers += "sec-fetch-dest: empty\n";
    headers += "Connection: close\n";
    m_transport->SetHeaders(&headers);
}

void GoogleAnalytics4::SendEvent(const std::string& name)
{
    Send(name == "supportSession" ? "page_view" : name, Parameters());
}

void GoogleAnalytics4::SendScreenView(const std::string& page)
{
    const Parameters parameters = {{"page_location", page}, {"page_title", page}};
    // The order matters: "page_view" stores the page in m_pageLocation, so "ScreenView" already
    // carries it. For the page "Lobby" both events have dl=Lobby and dt=Lobby, and the second also
    // has page_location and page_title as event parameters.
    Send("page_view", parameters);
    Send("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(uint32_t milliseconds)
{
    Send("timing", {{"value", std::to_string(milliseconds)}});
}

// Builds the query in three steps: the parameters are completed with session id and elapsed time,
// then translated into the short field names, then encoded onto a copy of the base query.
// Parameters named session_id or engagement_time_msec are overwritten if the caller gave them.
void GoogleAnalytics4::Send(const std::string& name, const Parameters& given)
{
    std::string query = m_baseQuery;

    Parameters parameters = given;
    const uint32_t now = m_clock();
    parameters["session_id"] = Decimal(m_sessionId);
    // Unsigned, so a wrap of the millisecond counter still gives the time
    // that passed.
    parameters["engagement_time_msec"] = Decimal(static_cast<uint32_t>(now - m_lastEventTime));
    m_lastEventTime = m_clock();

    // A map, so the fields go out sorted by key, not in the order they are set below.
    std::map<std::string, std::string> fields;
    // Marks one event at most: the flag is cleared as soon as it has been used.
    if (m_firstVisit)
    {
        fields["_fv"] = "1";
        m_firstVisit = false;
    }
    // Zero means that nothing was sent in this session. The first event gets "_ss" and number 1,
    // the second number 2 without "_ss".
    if (m_hitNumber == 0)
    {
        fields["_ss"] = "1";
        m_hitNumber = 1;
    }
    else
        ++m_hitNumber;
    fields["sct"] = Decimal(m_sessionCount);
    fields["_s"] = Decimal(m_hitNumber);
    fields["_p"] = Decimal(m_random() % 2147483648u);
    fields["en"] = name;

    // For a page view the parameters do not become fields; its location is remembered and written
    // as "dl" and "dt" below. Without a page_location the earlier page stays.
    if (name == "page_view")
    {
        const auto location = parameters.find("page_location");
        if (location != parameters.end())
            m_pageLocation = location->second;
    }
    else
    {
        // The two values added above get short names, and debug_mode sends "1" whatever its value.
        // Other parameters keep their name behind a prefix that tells numbers from text: a value
        // that IsDigitString accepts goes under "epn.", others under "ep.".
        for (const auto& [key, value] : parameters)
        {
            if (key == "engagement_time_msec")
                fields["_et"] = value;
            else if (key == "session_id")
                fields["sid"] = value;
            else if (key == "debug_mode")
                fields["_dbg"] = "1";
            else
                fields[(IsDigitString(value) ? "epn." : "ep.") + key] = value;
        }
    }
    // The page stays current until another page view replaces it, so a timing event sent after a
    // screen view still names that screen.
    if (!m_pageLocation.empty())
        fields["dl"] = fields["dt"] = m_pageLocation;
    for (const auto& [property, value] : m_userProperties)
        fields[(IsDigitString(value) ? "upn." : "up.") + property] = value;

    // Values are encoded here, keys are written as they stand, so parameter and property names
    // must be made of characters a query can hold.
    for (const auto& [key, value] : fields)
        query += "&" + key + "=" + EncodeValue(value);
    AppendPendingQuery(query);
    Issue(kCollectPath + query);
}

void GoogleAnalytics4::Issue(const std::string& path)
{
    if (!m_transport)
        return;
    // An empty body, not a null one. The result is ignored: Request also returns false for a
    // request that is still under way.
    const std::string emptyBody;
    m_transport->Request("POST", path, &emptyBody, kReferrer);
}

void GoogleAnalytics4::Post(const std::string& path)
{
    Issue(path);
}

void GoogleAnalytics4::AppendPendingQuery(std::string& query)
{
    query += m_pendingQuery;
    m_pendingQuery.clear();
}

std::string PercentEncode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    // Read as unsigned, so that bytes from 80 upwards give a digit index of 0 to 15. The byte E9
    // gives indexes 14 and 9, written "%E9".
    for (unsigned char c : text)
    {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain)
            encoded += static_cast<char>(c);
        else
        {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 15];
        }
    }
    return encoded;
}
