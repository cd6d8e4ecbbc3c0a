/*
 * Checks the HTTP client in two ways: against a fake WinINet that notes its calls and lets a test
 * decide when a request completes, and against a local server reached through the real library. A
 * pending request ends through the status callback, first with its completion and then with the
 * closing notice that frees its context. The client uses the fake until its destructor has closed
 * the handles, so the fake is declared first. The last tests send usage events through the client
 * and inspect the requests the server received.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Network/LocalHttpSink.h"
#include "Report/GoogleAnalytics4.h"
#include "Report/HttpClient.h"
#include "ReportTestSupport.h"
#include "Utils/TextEncoding.h"

namespace
{
using testing::ElementsAre;
using testing::HasSubstr;

// WinINet as the client sees it: handles are numbers, calls are noted, and
// closing a handle sends the closing notice the real library sends.
class CFakeWinInet : public CWinInetApi
{
public:
    struct Opened
    {
        std::string verb, path, referrer;
        DWORD flags = 0;
        DWORD_PTR context = 0;
        HINTERNET handle = nullptr;
    };

    HINTERNET Open(const char* agent, DWORD, DWORD flags) override
    {
        agents.push_back(agent ? agent : "(none)");
        asyncFlag = (flags & INTERNET_FLAG_ASYNC) != 0;
        return failOpen ? nullptr : NewHandle(0);
    }
    bool SetStatusCallback(HINTERNET, INTERNET_STATUS_CALLBACK cb) override
    {
        callback = cb;
        return true;
    }
    HINTERNET Connect(HINTERNET, const char* host, INTERNET_PORT port, DWORD_PTR context) override
    {
        hosts.push_back(host);
        ports.push_back(port);
        return NewHandle(context);
    }
    HINTERNET OpenRequest(HINTERNET, const char* verb, const char* path, const char* referrer, DWORD flags,
                          DWORD_PTR context) override
    {
        HINTERNET handle = NewHandle(context);
        requests.push_back({verb, path, referrer ? referrer : "(none)", flags, context, handle});
        return handle;
    }
    bool SendRequest(HINTERNET, const char* headers, const void* body, DWORD length) override
    {
        sentHeaders.push_back(headers ? headers : "(none)");
        // A null body and a body of length zero are told apart: the first is noted as "(none)",
        // the second as an empty string.
        bodies.push_back(body ? std::string(static_cast<const char*>(body), length) : "(none)");
        // With the default ERROR_IO_PENDING the call returns false and the request stays open
        // until Complete. A value of 0 stands for a request finished at once, another error for
        // one that failed at once.
        m_error = sendError;
        return sendError == 0;
    }
    // Calls back from inside the close, on the caller's thread, so the client must cope with its
    // callback running while it is still closing the handle. The session's notice carries a
    // context of 0.
    bool CloseHandle(HINTERNET handle) override
    {
        closed.push_back(handle);
        const DWORD_PTR context = m_contexts[handle];
        if (callback)
            callback(handle, context, INTERNET_STATUS_HANDLE_CLOSING, &handle, sizeof handle);
        return true;
    }
    DWORD LastError() override { return m_error; }

    // Delivers the completion of the n-th request as WinINet's thread would.
    void Complete(std::size_t n)
    {
        const DWORD_PTR context = requests.at(n).context;
        // A result of 1 with error 0 means success; the client answers by closing the handle,
        // which leads back into CloseHandle.
        INTERNET_ASYNC_RESULT result{1, 0};
        callback(HandleOf(n), context, INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof result);
    }
    HINTERNET HandleOf(std::size_t n) const { return requests.at(n).handle; }
    // Exactly once: a handle closed twice fails the check just like one never closed.
    bool IsClosed(HINTERNET handle) const { return std::count(closed.begin(), closed.end(), handle) == 1; }

    bool failOpen = false;
    bool asyncFlag = false;
    DWORD sendError = ERROR_IO_PENDING;
    INTERNET_STATUS_CALLBACK callback = nullptr;
    std::vector<std::string> agents, hosts, sentHeaders, bodies;
    std::vector<INTERNET_PORT> ports;
    std::vector<Opened> requests;
    std::vector<HINTERNET> closed;

private:
    // Numbers start at 1, so no handle is mistaken for null. The context is kept for the closing
    // notice.
    HINTERNET NewHandle(DWORD_PTR context)
    {
        HINTERNET handle = reinterpret_cast<HINTERNET>(static_cast<UINT_PTR>(++m_next));
        m_contexts[handle] = context;
        return handle;
    }

    UINT_PTR m_next = 0;
    DWORD m_error = 0;
    std::map<HINTERNET, DWORD_PTR> m_contexts;
};

// These numbers hold because the client opens its session first and its connection second;
// requests follow from 3 on.
const HINTERNET kSession = reinterpret_cast<HINTERNET>(1);
const HINTERNET kConnection = reinterpret_cast<HINTERNET>(2);

TEST(HttpClient, SecureRequestsKeepTheCertificateNameCheck)
{
    struct Case
    {
        bool secure;
        INTERNET_PORT setPort;
        INTERNET_PORT port;
    };
    for (const Case& c : {Case{true, 0, 443}, Case{false, 0, 80}, Case{false, 8080, 8080}})
    {
        CFakeWinInet wininet;
        // The request ends at once, so the client's destructor has nothing to wait for. Left
        // pending, it would hold the test up for the full waiting time.
        wininet.sendError = 0;
        CHttpClient client("Agent/1", &wininet);
        client.SetSecure(c.secure);
        client.SetPort(c.setPort);
        client.Request("POST", "/p", nullptr, "Application");
        ASSERT_EQ(wininet.requests.size(), 1u);
        const DWORD flags = wininet.requests[0].flags;
        EXPECT_EQ((flags & INTERNET_FLAG_SECURE) != 0, c.secure);
        EXPECT_EQ(flags & INTERNET_FLAG_IGNORE_CERT_CN_INVALID, 0u);
        // With the secure bit masked out, the rest must equal these three flags exactly, so an
        // additional flag fails too.
        EXPECT_EQ(flags & ~DWORD(INTERNET_FLAG_SECURE),
                  DWORD(INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES));
        EXPECT_THAT(wininet.ports, ElementsAre(c.port));
        EXPECT_THAT(wininet.agents, ElementsAre("Agent/1"));
        EXPECT_TRUE(wininet.asyncFlag);
    }
}

// The agent goes into a header of every request: one with a line break
// would add headers of its own choosing, so the session goes without it.
TEST(HttpClient, AnAgentWithALineBreakIsLeftOut)
{
    struct Case
    {
        const char* agent;
        const char* opened;
    };
    // The last row ends in a lone CR with nothing after it: the line break itself is refused, not
    // just a header behind it.
    for (const Case& c : {Case{"Agent/1", "Agent/1"}, Case{"Agent/1\r\nX-Injected: 1", "(none)"},
                          Case{"Agent/1\nX-Injected: 1", "(none)"}, Case{"Agent/1\r", "(none)"}})
    {
        CFakeWinInet wininet;
        wininet.sendError = 0;
        CHttpClient client(c.agent, &wininet);
        client.Request("POST", "/p", nullptr, nullptr);
        EXPECT_THAT(wininet.agents, ElementsAre(c.opened)) << c.agent;
    }

    TestSupport::LocalHttpSink sink;
    CHttpClient client("Sink-Test/1\r\nX-Injected: 1");
    client.SetSecure(false);
    client.SetPort(sink.Port());
    client.SetHost(std::string("127.0.0.1"));
    client.Request("GET", "/agent", nullptr, nullptr);
    ASSERT_TRUE(sink.WaitForRequests(1, 10000));
    EXPECT_FALSE(sink.Requests()[0].HasHeader("X-Injected"));
}

TEST(HttpClient, WithoutAHostItConnectsToLocalhost)
{
    CFakeWinInet wininet;
    wininet.sendError = 0;
    CHttpClient client("A", &wininet);
    client.Request("GET", "/", nullptr, nullptr);
    EXPECT_THAT(wininet.hosts, ElementsAre("localhost"));

    CFakeWinInet named;
    named.sendError = 0;
    CHttpClient other("A", &named);
    // Set after construction and still in time: the connection is opened by a request and not by
    // the constructor, so the list holds this host alone.
    other.SetHost(std::string("collect.test"));
    other.Request("GET", "/", nullptr, nullptr);
    EXPECT_THAT(named.hosts, ElementsAre("collect.test"));
}

TEST(HttpClient, AnAbsentBodyIsNoneAndAnEmptyOneIsEmpty)
{
    CFakeWinInet wininet;
    wininet.sendError = 0;
    CHttpClient client("A", &wininet);
    const std::string empty;
    const std::string text = "abc";
    client.Request("POST", "/a", nullptr, nullptr);
    client.Request("POST", "/b", &empty, nullptr);
    client.Request("POST", "/c", &text, nullptr);
    EXPECT_THAT(wininet.bodies, ElementsAre("(none)", "", "abc"));
    EXPECT_THAT(wininet.sentHeaders, ElementsAre(CHttpClient::kInitialHeaders, CHttpClient::kInitialHeaders,
                                                 CHttpClient::kInitialHeaders));
    const std::string replaced = "X-One: 1\nX-Two: 2";
    client.SetHeaders(&replaced);
    client.Request("POST", "/d", nullptr, nullptr);
    EXPECT_EQ(wininet.sentHeaders.back(), replaced);
}

TEST(HttpClient, OneSessionAndConnectionServeEveryRequest)
{
    CFakeWinInet wininet;
    {
        CHttpClient client("A", &wininet);
        // False is not a failure here: the request is pending, as GetLastError says.
        EXPECT_FALSE(client.Request("POST", "/1", nullptr, nullptr));
        EXPECT_EQ(client.GetLastError(), DWORD(ERROR_IO_PENDING));
        EXPECT_FALSE(client.Request("POST", "/2", nullptr, nullptr));
        EXPECT_EQ(wininet.agents.size(), 1u);
        EXPECT_EQ(wininet.hosts.size(), 1u);
        ASSERT_EQ(wininet.requests.size(), 2u);
        EXPECT_TRUE(wininet.closed.empty()) << "requests under way stay open";

        // Each completion closes its own request, and the closing notice
        // frees what was kept for it.
        wininet.Complete(1);
        // Finished in reverse order, which shows that each completion finds its own request by
        // context and not by position.
        wininet.Complete(0);
        EXPECT_TRUE(wininet.IsClosed(wininet.HandleOf(0)));
        EXPECT_TRUE(wininet.IsClosed(wininet.HandleOf(1)));
        EXPECT_TRUE(client.WaitForRequests(0));
    }
    // The client closes what it opened, connection first.
    ASSERT_GE(wininet.closed.size(), 4u);
    // The first two entries are the requests, closed when they completed.
    EXPECT_EQ(wininet.closed[2], kConnection);
    EXPECT_EQ(wininet.closed[3], kSession);
}

TEST(HttpClient, RequestsThatEndAtOnceAreClosedAndFreed)
{
    // Neither outcome is followed by a completion callback, so the client has to close the handle
    // itself before Request returns.
    for (DWORD error : {DWORD(0), DWORD(ERROR_INTERNET_CANNOT_CONNECT)})
    {
        CFakeWinInet wininet;
        wininet.sendError = error;
        CHttpClient client("A", &wininet);
        const std::string body = "b";
        EXPECT_EQ(client.Request("POST", "/x", &body, nullptr), error == 0);
        EXPECT_EQ(client.GetLastError(), error);
        EXPECT_TRUE(wininet.IsClosed(wininet.HandleOf(0))) << error;
        EXPECT_TRUE(client.WaitForRequests(0)) << "context freed, " << error;
    }
}

TEST(HttpClient, AClientThatGoesAwayWaitsForItsRequestsThenCancelsThem)
{
    CFakeWinInet wininet;
    auto client = std::make_unique<CHttpClient>("A", &wininet);
    client->Request("POST", "/slow", nullptr, nullptr);
    const DWORD start = GetTickCount();
    // The fake never completes the request, so the destructor waits out its limit and this test
    // takes at least 1.5 seconds.
    client.reset();
    EXPECT_GE(GetTickCount() - start, 1500u) << "it waited for the request";
    // No request handle is in the list: the client cancels by closing the connection and the
    // session above it.
    EXPECT_THAT(wininet.closed, ElementsAre(kConnection, kSession));
}

TEST(HttpClient, WithoutASessionNothingIsRequested)
{
    CFakeWinInet wininet;
    wininet.failOpen = true;
    CHttpClient client("A", &wininet);
    EXPECT_FALSE(client.Request("POST", "/", nullptr, nullptr));
    EXPECT_TRUE(wininet.requests.empty());
}

TEST(HttpClient, RealRequestsReachALocalServer)
{
    TestSupport::LocalHttpSink sink;
    // Port 0 would make the client fall back to port 80 and miss the server.
    ASSERT_NE(sink.Port(), 0);
    CHttpClient client("Sink-Test/1");
    client.SetSecure(false);
    client.SetPort(sink.Port());
    client.SetHost(std::string("127.0.0.1"));
    const std::string empty;
    client.Request("POST", "/g/collect?v=2&x=a%20b", &empty, "Application");
    client.Request("POST", "/second", &empty, "Application");
    ASSERT_TRUE(sink.WaitForRequests(2, 10000));
    // Arrival at the server is not the end for the client: the request still has to complete and
    // its handle to close, so this is awaited separately.
    EXPECT_TRUE(client.WaitForRequests(10000)) << "every request closed and freed";
    auto requests = sink.Requests();
    // The two requests run at the same time and may arrive in either order; sorted by target, /g
    // comes before /second.
    std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) { return a.target < b.target; });
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/g/collect?v=2&x=a%20b");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Sink-Test/1");
    EXPECT_EQ(requests[0].Header("Referer"), "Application");
    // This comes from the client's initial headers; the capitals in UTF-8 tell it from the
    // sender's own lower-case utf-8 in the next test but one.
    EXPECT_EQ(requests[0].Header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].target, "/second");
}

TEST(HttpClient, NothingListeningFailsWithoutHanging)
{
    std::optional<uint16_t> freePort;
    {
        TestSupport::LocalHttpSink closed;
        freePort = closed.Port();
    }
    CHttpClient client("A");
    client.SetSecure(false);
    client.SetPort(*freePort);
    client.SetHost(std::string("127.0.0.1"));
    client.Request("GET", "/", nullptr, nullptr);
    // A failed connection counts as finished: true means the request was closed within ten
    // seconds, whatever its result.
    EXPECT_TRUE(client.WaitForRequests(10000));
}

// The whole chain: settings name the endpoint, the sender builds its queries
// and the local server receives them.
TEST(UsageStatistics, EventsReachTheConfiguredEndpoint)
{
    TestSupport::LocalHttpSink sink;
    ReportTest::ScratchReportSettings settings;
    settings.Set("AnalyticsEndpoint", sink.Address());
    settings.Set("AnalyticsMeasurementId", "G-LOCAL1");
    settings.Set("AnalyticsOrigin", "https://origin.test");
    {
        // No options are passed, so the endpoint comes from the settings, which must be written
        // before this line.
        GoogleAnalytics4 sender(3, true, "CLIENT-ID");
        ASSERT_TRUE(sender.IsSending());
        sender.SetAppName("Clock");
        sender.SendScreenView("Clock/Screensaver");
    }  // "end"
    ASSERT_TRUE(sink.WaitForRequests(3, 10000));
    const auto requests = sink.Requests();
    std::vector<std::string> events;
    for (const auto& request : requests)
    {
        EXPECT_EQ(request.method, "POST");
        EXPECT_THAT(request.target, testing::StartsWith("/g/collect?v=2&tid=G-LOCAL1&cid=CLIENT-ID&seg=1&"));
        EXPECT_EQ(request.Header("Origin"), "https://origin.test");
        // Lower-case utf-8 shows that the sender's headers replaced the client's initial ones.
        EXPECT_EQ(request.Header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(request.Header("sec-fetch-mode"), "no-cors");
        EXPECT_EQ(request.Header("Referer"), "Application");
        EXPECT_EQ(request.body, "");
        // Takes the text between "&en=" and the next ampersand. For "&en=end&" found at 0, the
        // next ampersand is at 7, so substr starts at 4 and takes 7 - 0 - 4 = 3 characters.
        // Ampersands inside values arrive as %26 and cannot cut it short.
        const std::size_t en = request.target.find("&en=");
        events.push_back(request.target.substr(en + 4, request.target.find('&', en + 1) - en - 4));
    }
    // Arrival order is open, so the names are sorted; by byte value the capital S comes before the
    // small letters.
    std::sort(events.begin(), events.end());
    EXPECT_THAT(events, ElementsAre("ScreenView", "end", "page_view"));
}

// The sender's texts come in the ANSI code page (the system's calls, the
// registry) and leave as UTF-8, as the request's charset says.
TEST(UsageStatistics, TextsOfTheAnsiCodePageArriveAsUtf8)
{
    const std::wstring wide = L"Fran\u00E7ais \u00FC";
    const std::string ansi = WideToMultiByte(wide, CP_ACP);
    // A code page without these letters could not give the text back, and the comparisons below
    // would mean nothing, so the test stops here instead.
    ASSERT_EQ(MultiByteToWide(ansi, CP_ACP), wide) << "the code page holds the text";
    // U+00E7 is C3 A7 in UTF-8 and U+00FC is C3 BC, whatever bytes the code page uses for them.
    const std::string utf8 = "Fran%C3%A7ais%20%C3%BC";

    TestSupport::LocalHttpSink sink;
    UsageEndpoint endpoint;
    ASSERT_TRUE(ParseEndpointAddress(sink.Address(), endpoint));
    endpoint.measurementId = "G-LOCAL1";
    UsageSenderOptions options;
    options.endpoint = endpoint;
    {
        GoogleAnalytics4 sender(1, false, "CLIENT-ID", std::move(options));
        // The same text travels by three routes, as base query value, user property and event
        // parameter, and each must be converted exactly once.
        sender.SetUserLanguage(ansi);
        sender.SetUserProperty("language", ansi);
        sender.Send("choice", {{"name", ansi}});
    }  // and "end"
    // The two requests, choice and end, may arrive in either order, so choice is picked by name.
    // If it is absent the string stays empty and the three checks fail.
    ASSERT_TRUE(sink.WaitForRequests(2, 10000));
    std::string choice;
    for (const auto& request : sink.Requests())
        if (request.target.find("&en=choice&") != std::string::npos)
            choice = request.target;
    for (const std::string& field : {"&ul=" + utf8, "&ep.name=" + utf8, "&up.language=" + utf8})
        EXPECT_THAT(choice, HasSubstr(field));
}
}
