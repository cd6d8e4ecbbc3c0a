/*
 * Checks what the usage sender hands to its transport: the query strings, the header block and
 * what happens at destruction. SenderFixture builds a sender whose clock, random numbers, shutdown
 * flag and system agent are plain fields, so a test changes a field and then reads the resulting
 * text in the log. The sender posts an "end" event from its destructor unless the shutdown flag is
 * set. The last tests cover the helpers beneath it: percent encoding, parsing an endpoint address
 * and reading the endpoint from the settings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Report/GoogleAnalytics4.h"
#include "RecordingTransport.h"
#include "ReportTestSupport.h"

namespace
{
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

using ReportTest::CRecordingTransport;
using ReportTest::TransportLog;

UsageEndpoint TestEndpoint()
{
    return ReportTest::RecordingEndpoint();
}

// A sender with a fixed clock and fixed random numbers, recording its requests.
struct SenderFixture
{
    std::shared_ptr<TransportLog> log = std::make_shared<TransportLog>();
    uint32_t now = 1000;
    // The first number drawn becomes the session id, the next ones the _p values of the queries:
    // 4242, then 17 for the first query and 18 for the second.
    std::vector<uint32_t> randoms = {4242, 17, 18, 19, 20, 21, 22, 23, 24};
    std::size_t nextRandom = 0;
    bool shuttingDown = false;
    std::optional<std::string> systemAgent;

    // The callbacks capture this, so the fixture must stay in place and outlive the sender. Tests
    // declare the fixture before the sender, which is then destroyed first and can still read the
    // clock and the numbers for its end event.
    std::unique_ptr<GoogleAnalytics4> Make(int32_t count, bool firstVisit, const std::string& id = "CID",
                                           std::optional<UsageEndpoint> endpoint = TestEndpoint())
    {
        UsageSenderOptions options;
        options.endpoint = endpoint;
        options.transport = std::make_unique<CRecordingTransport>(log);
        options.clock = [this] { return now; };
        options.random = [this] { return randoms.at(nextRandom++ % randoms.size()); };
        options.isShuttingDown = [this] { return shuttingDown; };
        options.systemUserAgent = [this] { return systemAgent; };
        return std::make_unique<GoogleAnalytics4>(count, firstVisit, id, std::move(options));
    }
};

TEST(UsageSender, TheFirstAndSecondQueriesOfARun)
{
    SenderFixture f;
    auto sender = f.Make(7, true);
    EXPECT_EQ(sender->GetSessionId(), 4242);
    // The clock started at 1000, so the first query reports 1250 - 1000 = 250 ms as _et. The
    // epn.value of 1250 is the parameter passed in and does not come from the clock.
    f.now = 1250;
    sender->Send("timing", {{"value", "1250"}});
    f.now = 1300;
    sender->SendEvent("supportSession");
    ASSERT_EQ(f.log->calls.size(), 2u);

    // Whole strings are compared, so a new, missing or moved parameter fails here. The second
    // query also has no _et and no sid, though the clock has moved on by 50 ms, and supportSession
    // goes out under the name page_view.
    EXPECT_EQ(f.log->Query(0),
              "v=2&tid=G-TEST123&cid=CID&seg=1&_et=250&_fv=1&_p=17&_s=1&_ss=1&en=timing&epn.value=1250&sct=7&sid=4242");
    // No "_fv" or "_ss" any more; a page view carries none of its parameters.
    EXPECT_EQ(f.log->Query(1), "v=2&tid=G-TEST123&cid=CID&seg=1&_p=18&_s=2&en=page_view&sct=7");
    for (const auto& call : f.log->calls)
    {
        EXPECT_EQ(call.verb, "POST");
        EXPECT_TRUE(call.hasBody) << "an empty body, not none";
        EXPECT_EQ(call.body, "");
        EXPECT_EQ(call.referrer, "Application");
    }
}

TEST(UsageSender, ARunThatFoundItsIdSendsNoFirstVisit)
{
    SenderFixture f;
    auto sender = f.Make(2, false);
    sender->SendEvent("x");
    // _fv depends on the firstVisit flag given to the constructor, while _ss marks the first query
    // of a run with or without it.
    EXPECT_THAT(f.log->Query(0), Not(HasSubstr("_fv")));
    EXPECT_THAT(f.log->Query(0), HasSubstr("&_ss=1&"));
}

TEST(UsageSender, ParametersAndPropertiesTakeTheirPrefixesAndKeyOrder)
{
    SenderFixture f;
    auto sender = f.Make(1, false);
    sender->SetUserProperty("screen_count", "3");
    sender->SetUserProperty("screen_size", "1920x1080");
    sender->SetUserProperty("empty", "");
    sender->SetUserProperty("language", "de");
    sender->SetUserProperty("language", "fr");  // replaced, not added
    // The value decides the prefix: 12 is a number and gets epn., "web site" is text and gets ep.;
    // user properties split the same way into upn. and up. The debug_mode parameter turns into
    // _dbg=1 even with the value false.
    sender->Send("click", {{"button", "web site"}, {"count", "12"}, {"debug_mode", "false"}});
    // The parameters after the base query stand in byte order of their final keys, whatever order
    // they were set in: the underscore keys come before en, and up.screen_size before
    // upn.screen_count.
    EXPECT_EQ(f.log->Query(0),
              "v=2&tid=G-TEST123&cid=CID&seg=1&_dbg=1&_et=0&_p=17&_s=1&_ss=1&en=click&ep.button=web%20site&"
              "epn.count=12&sct=1&sid=4242&up.empty=&up.language=fr&up.screen_size=1920x1080&upn.screen_count=3");
}

TEST(UsageSender, PageLocationIsKeptForLaterEvents)
{
    SenderFixture f;
    auto sender = f.Make(1, false);
    sender->SendEvent("before");
    sender->SendScreenView("Clock/Screensaver");
    sender->SendEvent("supportSession");  // a page view without a location
    sender->SendEvent("after");
    // Five queries from four calls, since SendScreenView makes two: a page_view and then a
    // ScreenView.
    ASSERT_EQ(f.log->calls.size(), 5u);
    EXPECT_THAT(f.log->Query(0), Not(HasSubstr("&dl=")));
    const std::string located = "&dl=Clock%2FScreensaver&dt=Clock%2FScreensaver&";
    EXPECT_THAT(f.log->Query(1), HasSubstr(located + "en=page_view&"));
    EXPECT_THAT(f.log->Query(2), HasSubstr(located + "en=ScreenView&ep.page_location=Clock%2FScreensaver&"
                                                     "ep.page_title=Clock%2FScreensaver&"));
    EXPECT_THAT(f.log->Query(3), HasSubstr(located + "en=page_view&"));
    EXPECT_THAT(f.log->Query(4), HasSubstr(located + "en=after&"));
}

TEST(UsageSender, ResolutionAndLanguageAppendToTheBaseQuery)
{
    SenderFixture f;
    auto sender = f.Make(1, false);
    sender->SetScreenResolution("1024x768");
    sender->SetUserLanguage("en");
    // A second resolution does not replace the first: both sr values stay in the base query, in
    // the order of the calls. User properties, by contrast, are replaced by name.
    sender->SetScreenResolution("800x600");
    EXPECT_EQ(sender->GetBaseQuery(), "v=2&tid=G-TEST123&cid=CID&seg=1&sr=1024x768&ul=en&sr=800x600");
}

TEST(UsageSender, EngagementTimeSurvivesTheMillisecondCounterWrapping)
{
    SenderFixture f;
    // 256 ms before the 32-bit counter wraps.
    f.now = 0xFFFFFF00u;
    auto sender = f.Make(1, false);
    // 256 ms after the wrap. The unsigned 32-bit difference 0x100 - 0xFFFFFF00 is 0x200, so _et is
    // 512; a 64-bit subtraction would come out negative.
    f.now = 0x100;
    sender->SendTiming(5);
    EXPECT_THAT(f.log->Query(0), HasSubstr("&_et=512&"));
    EXPECT_THAT(f.log->Query(0), HasSubstr("&epn.value=5&"));
}

TEST(UsageSender, HeadersNameTheAgentAndTheConfiguredOrigin)
{
    SenderFixture f;
    auto sender = f.Make(1, false);
    EXPECT_EQ(sender->GetUserAgent(), "undefined/") << "no system agent, no names yet";
    sender->SetAppName("Clock_Demo");
    sender->SetAppVersion("1.4.abc");
    ASSERT_EQ(f.log->headers.size(), 2u);
    EXPECT_EQ(f.log->headers[1],
              "User-Agent: Clock_Demo/1.4.abc\nContent-Length: 0\nContent-Type: text/plain; charset=utf-8\n"
              "Origin: https://clock.test\nsec-fetch-site: cross-site\nsec-fetch-mode: no-cors\n"
              "sec-fetch-dest: empty\nConnection: close\n");

    SenderFixture g;
    g.systemAgent = "Mozilla/4.0 (compatible)";
    UsageEndpoint noOrigin = TestEndpoint();
    noOrigin.origin.clear();
    auto plain = g.Make(1, false, "CID", noOrigin);
    plain->SetAppName("X");
    // A system agent takes the place of the application name and version, even though a name has
    // been set.
    EXPECT_THAT(g.log->headers.back(), HasSubstr("User-Agent: Mozilla/4.0 (compatible)\n"));
    EXPECT_THAT(g.log->headers.back(), Not(HasSubstr("Origin")));
    // The names set are user properties too.
    sender->SendEvent("e");
    EXPECT_THAT(f.log->Query(0), HasSubstr("&up.app_name=Clock_Demo&up.app_version=1.4.abc"));
}

// A value from the settings, the system or the program never adds a header
// of its own: a header whose value holds a line break is left out.
TEST(UsageSender, NoValueCanAddAHeader)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> systemAgent;
        const char* appName;
        const char* origin;
        bool agentSent;
        bool originSent;
    };
    // CR and LF are tried singly and together, because a check for the pair alone would let a
    // single one through.
    const Case cases[] = {
        {"origin CR LF", std::nullopt, "Clock", "https://clock.test\r\nX-Injected: 1", true, false},
        {"origin LF", std::nullopt, "Clock", "https://clock.test\nX-Injected: 1", true, false},
        {"origin CR", std::nullopt, "Clock", "https://clock.test\rX-Injected: 1", true, false},
        {"system agent", "Agent/1\r\nX-Injected: 1", "Clock", "https://clock.test", false, true},
        {"app name", std::nullopt, "Clock\nX-Injected: 1", "https://clock.test", false, true},
        {"clean", std::nullopt, "Clock", "https://clock.test", true, true},
    };
    for (const Case& c : cases)
    {
        SenderFixture f;
        f.systemAgent = c.systemAgent;
        UsageEndpoint endpoint = TestEndpoint();
        endpoint.origin = c.origin;
        auto sender = f.Make(1, false, "CID", endpoint);
        sender->SetAppName(c.appName);
        ASSERT_EQ(f.log->headers.size(), 1u) << c.what;
        const std::string& headers = f.log->headers[0];
        EXPECT_THAT(headers, Not(HasSubstr("X-Injected"))) << c.what;
        EXPECT_EQ(headers.find('\r'), std::string::npos) << c.what;
        // A refused system agent leaves no User-Agent line at all; the sender does not fall back
        // on the application name.
        EXPECT_EQ(headers.find("User-Agent: ") == 0, c.agentSent) << c.what;
        EXPECT_EQ(headers.find("\nOrigin: https://clock.test\n") != std::string::npos, c.originSent) << c.what;
        EXPECT_THAT(headers, testing::EndsWith("Content-Type: text/plain; charset=utf-8\n"
                                               + std::string(c.originSent ? "Origin: https://clock.test\n" : "")
                                               + "sec-fetch-site: cross-site\nsec-fetch-mode: no-cors\n"
                                                 "sec-fetch-dest: empty\nConnection: close\n"))
            << c.what;
    }
}

// Every value of a query is encoded, the base query's included: none can add
// a parameter of its own.
TEST(UsageSender, NoValueCanAddAQueryParameter)
{
    struct Case
    {
        const char* what;
        const char* clientId;
        const char* measurementId;
        const char* resolution;
        const char* language;
        const char* baseQuery;
    };
    // An ampersand becomes %26 and an equals sign %3D, so "CID&en=forged" stays one cid value,
    // CID%26en%3Dforged.
    const Case cases[] = {
        {"client id", "CID&en=forged", "G-TEST123", "800x600", "en",
         "v=2&tid=G-TEST123&cid=CID%26en%3Dforged&seg=1&sr=800x600&ul=en"},
        {"measurement id", "CID", "G-1&cid=other", "800x600", "en",
         "v=2&tid=G-1%26cid%3Dother&cid=CID&seg=1&sr=800x600&ul=en"},
        {"resolution", "CID", "G-TEST123", "800x600&_dbg=1", "en",
         "v=2&tid=G-TEST123&cid=CID&seg=1&sr=800x600%26_dbg%3D1&ul=en"},
        {"language", "CID", "G-TEST123", "800x600", "en#x y",
         "v=2&tid=G-TEST123&cid=CID&seg=1&sr=800x600&ul=en%23x%20y"},
    };
    for (const Case& c : cases)
    {
        SenderFixture f;
        UsageEndpoint endpoint = TestEndpoint();
        endpoint.measurementId = c.measurementId;
        auto sender = f.Make(1, false, c.clientId, endpoint);
        sender->SetScreenResolution(c.resolution);
        sender->SetUserLanguage(c.language);
        EXPECT_EQ(sender->GetBaseQuery(), c.baseQuery) << c.what;
        sender->SendEvent("e");
        // The base query goes in as it stands: encoding it a second time would turn %26 into
        // %2526.
        EXPECT_EQ(f.log->Query(0), std::string(c.baseQuery) + "&_et=0&_p=17&_s=1&_ss=1&en=e&sct=1&sid=4242") << c.what;
    }
}

TEST(UsageSender, EndsWithAnEndEventUnlessTheProcessIsEnding)
{
    SenderFixture f;
    // The temporary owner is reset at once, so the end event is the sender's only query.
    f.Make(1, false).reset();
    ASSERT_EQ(f.log->calls.size(), 1u);
    EXPECT_THAT(f.log->Query(0), HasSubstr("&en=end&"));
    EXPECT_TRUE(f.log->destroyed);

    SenderFixture late;
    auto sender = late.Make(1, false);
    // Raised after construction: the destructor asks the callback when it runs, so the flag must
    // be up before the reset.
    late.shuttingDown = true;
    sender.reset();
    EXPECT_TRUE(late.log->calls.empty());
    EXPECT_FALSE(late.log->destroyed) << "the client is left alone while the libraries go";
}

TEST(UsageSender, WithoutAnEndpointNothingIsSent)
{
    // A host without a measurement id, or an id without a host, counts as no endpoint, and then
    // even the destructor sends nothing.
    UsageEndpoint hostOnly = TestEndpoint();
    hostOnly.measurementId.clear();
    UsageEndpoint idOnly = TestEndpoint();
    idOnly.host.clear();
    for (const UsageEndpoint& endpoint : {UsageEndpoint(), hostOnly, idOnly})
    {
        SenderFixture f;
        auto sender = f.Make(1, false, "CID", endpoint);
        EXPECT_FALSE(sender->IsSending());
        sender->SetAppName("X");
        sender->SendScreenView("page");
        sender.reset();
        EXPECT_TRUE(f.log->calls.empty());
        EXPECT_TRUE(f.log->headers.empty());
    }
}

TEST(PercentEncoding, KeepsUnreservedBytesAndEncodesTheRest)
{
    // Encoding goes byte by byte, so the two UTF-8 bytes of one accented letter give %C3%A9. Bytes
    // from 0x80 up are negative where char is signed and must still come out as two hex digits.
    const std::pair<const char*, const char*> cases[] = {
        {"a b/\xC3\xA9", "a%20b%2F%C3%A9"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"&=+%?", "%26%3D%2B%25%3F"},
        {"", ""},
        {"\x7F\xFF", "%7F%FF"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(PercentEncode(text), encoded) << text;
    // Built with a length, since in a plain C string the zero byte would end the text before it
    // began.
    EXPECT_EQ(PercentEncode(std::string("\0", 1)), "%00");
}

TEST(UsageEndpointSetting, ReadsSchemeHostAndPort)
{
    struct Case
    {
        const char* address;
        bool valid;
        bool secure;
        const char* host;
        INTERNET_PORT port;
    };
    // A port of 0 in a valid row means the address named none, and the HTTP client then picks 443
    // or 80. Written out, 0 is refused, as is 65536, one above the 16-bit limit. A single trailing
    // slash is accepted, a path is not.
    const Case cases[] = {
        {"https://collect.example", true, true, "collect.example", 0},
        {"https://collect.example/", true, true, "collect.example", 0},
        {"http://127.0.0.1:8080", true, false, "127.0.0.1", 8080},
        {"collect.example", false, true, "", 0},
        {"ftp://collect.example", false, true, "", 0},
        {"https://", false, true, "", 0},
        {"https://a:0", false, true, "", 0},
        {"https://a:65536", false, true, "", 0},
        {"https://a:8x", false, true, "", 0},
        {"https://a/b", false, true, "", 0},
        {"https://user@a", false, true, "", 0},
    };
    for (const Case& c : cases)
    {
        UsageEndpoint endpoint;
        EXPECT_EQ(ParseEndpointAddress(c.address, endpoint), c.valid) << c.address;
        // The remaining columns of a refused address are fillers and are not compared.
        if (!c.valid)
            continue;
        EXPECT_EQ(endpoint.secure, c.secure) << c.address;
        EXPECT_EQ(endpoint.host, c.host) << c.address;
        EXPECT_EQ(endpoint.port, c.port) << c.address;
    }
}

TEST(UsageEndpointSetting, NeedsBothAddressAndMeasurementId)
{
    ReportTest::ScratchReportSettings settings;
    EXPECT_FALSE(ReadUsageEndpoint().IsComplete());
    settings.Set("AnalyticsEndpoint", "http://127.0.0.1:9");
    EXPECT_FALSE(ReadUsageEndpoint().IsComplete());
    settings.Set("AnalyticsMeasurementId", "G-LOCAL");
    settings.Set("AnalyticsOrigin", "https://origin.test");
    const UsageEndpoint endpoint = ReadUsageEndpoint();
    EXPECT_TRUE(endpoint.IsComplete());
    EXPECT_EQ(endpoint.measurementId, "G-LOCAL");
    EXPECT_EQ(endpoint.origin, "https://origin.test");
    EXPECT_EQ(endpoint.port, 9);
    // The measurement id is still set, yet an address that cannot be parsed makes the endpoint
    // incomplete again. Each call reads the settings anew.
    settings.Set("AnalyticsEndpoint", "not an address");
    EXPECT_FALSE(ReadUsageEndpoint().IsComplete());
}
}
