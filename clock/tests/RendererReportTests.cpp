// The renderer's crash report and usage statistics end to end: the real
// Gallowmere.exe under Wine, its settings pointed at servers of this test on
// 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Network/LocalHttpSink.h"
#include "Network/LocalSmtpSink.h"
#include "System/ChildProcess.h"
#include "System/ScopedMachineValue.h"
#include "TestPaths.h"

namespace
{
using TestSupport::CChildProcess;
using TestSupport::ScopedMachineValue;
using TestSupport::ScopedEnvironment;
using testing::HasSubstr;

constexpr const char* kCompanyKey = "Software\\Quorvatek";
constexpr const char* kSettingsKey = "Software\\Quorvatek\\Gallowmere";
constexpr DWORD kTimeout = 90000;
// From the crash to the renderer's end: the dump reads every library loaded
// (Wine's own included, a few hundred megabytes) while the renderer's other
// threads go on drawing. Seconds on a quiet machine, about a minute with
// every core busy several times over.
constexpr DWORD kCrashTimeout = 180000;

std::string RendererPath()
{
    const char* path = std::getenv("GALLOWMERE_RENDERER");
    return path ? TestSupport::HostPathToWindows(path) : std::string();
}

// The renderer as a test runs it: the settings it reads, a log and a
// temporary folder of its own.
class Renderer : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(RendererPath().empty()) << "GALLOWMERE_RENDERER is not set";
    }

    // Starts the renderer and waits for its window; false when it never shows.
    bool Start()
    {
        m_renderer = std::make_unique<CChildProcess>("\"" + RendererPath() + "\"");
        return m_renderer->Started() && TestSupport::WaitUntil([&] {
                   return m_renderer->FindWindow("Direct3D Window") != nullptr || !m_renderer->Running();
               }, kTimeout) && m_renderer->Running();
    }

    // Asks the renderer to close as a second copy would.
    void Close()
    {
        HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvatek Screensaver event");
        ASSERT_NE(event, nullptr);
        SetEvent(event);
        CloseHandle(event);
    }

    TestSupport::ScopedTempDir m_dir;
    ScopedEnvironment m_tmp{"TMP", m_dir.Path()};
    ScopedEnvironment m_temp{"TEMP", m_dir.Path()};
    ScopedMachineValue m_logs{kCompanyKey, "LogsRootDir", m_dir.Path()};
    ScopedMachineValue m_logging{kCompanyKey, "DisableLogging", std::nullopt};
    std::unique_ptr<CChildProcess> m_renderer;
};

TEST_F(Renderer, ACrashIsOfferedAsAReportAndMailedWithTheLogAndTheDump)
{
    TestSupport::LocalSmtpSink sink;
    ScopedMachineValue server(kCompanyKey, "CrashReportMailServer", sink.Address());
    ScopedMachineValue recipient(kCompanyKey, "CrashReportRecipient", std::string("support@report.test"));
    ScopedMachineValue domain(kCompanyKey, "CrashReportSenderDomain", std::string("report.test"));
    ScopedMachineValue security(kCompanyKey, "CrashReportMailSecurity", std::string("plain"));
    ScopedMachineValue lastReport(kSettingsKey, "LastErrorReportTime", std::nullopt);

    ASSERT_TRUE(Start());
    // A thread that starts nowhere: the renderer meets an exception nothing
    // handles.
    HANDLE thread = CreateRemoteThread(m_renderer->Handle(), nullptr, 0,
                                       reinterpret_cast<LPTHREAD_START_ROUTINE>(static_cast<ULONG_PTR>(0x10)), nullptr,
                                       0, nullptr);
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);

    // The crashed renderer ends once the dump is written and the report copy
    // started; then the copy shows dialog 199.
    EXPECT_EQ(m_renderer->Exit(kCrashTimeout), 1u);
    CChildProcess user("\"" + TestSupport::TestProgramFolder() + "DialogDriver.exe\" send " + std::to_string(kTimeout));
    EXPECT_EQ(user.Exit(kTimeout + 10000), 0u) << "the report copy showed dialog 199";
    ASSERT_TRUE(sink.WaitForMails(1, kTimeout));

    const TestSupport::SmtpSinkMail mail = sink.Mails()[0];
    // The mail is large: only whether each part is there is printed.
    auto contains = [&](const std::string& part) { return mail.data.find(part) != std::string::npos; };
    EXPECT_EQ(mail.from, "<Gallowmere@report.test>");
    EXPECT_THAT(mail.recipients, testing::ElementsAre("<support@report.test>"));
    EXPECT_TRUE(contains("From: Gallowmere <Gallowmere@report.test>\r\n"));
    EXPECT_TRUE(contains("filename=\"Gallowmere.txt\"\r\n\r\n"));
    EXPECT_TRUE(contains("filename=\"minidump.dmp\"\r\n\r\nTURNU")) << "a dump, by its signature";
    EXPECT_EQ(TestSupport::ReadFileBytes(m_dir.File("minidump.dmp")).substr(0, 4), "MDMP");
    EXPECT_TRUE(lastReport.Read().has_value()) << "sending keeps the day, so a second crash stays silent";
}

#if defined(_WIN64)
// A thread of the renderer that overflows its stack: the overflow leaves it
// no stack to write a dump with, yet the renderer still leaves one and offers
// the report.
TEST_F(Renderer, AStackOverflowIsStillOfferedAsAReport)
{
    ScopedMachineValue lastReport(kSettingsKey, "LastErrorReportTime", std::nullopt);
    ASSERT_TRUE(Start());
    // A thread that only grows its stack, a page at a time:
    // sub rsp, 0x1000; mov byte [rsp], 0; jmp back to the start.
    const unsigned char grow[] = {0x48, 0x81, 0xEC, 0x00, 0x10, 0x00, 0x00, 0xC6, 0x04, 0x24, 0x00, 0xEB, 0xF3};
    HANDLE renderer = m_renderer->Handle();
    void* code = VirtualAllocEx(renderer, nullptr, sizeof grow, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    ASSERT_NE(code, nullptr);
    ASSERT_TRUE(WriteProcessMemory(renderer, code, grow, sizeof grow, nullptr));
    HANDLE thread = CreateRemoteThread(renderer, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(code), nullptr, 0,
                                       nullptr);
    ASSERT_NE(thread, nullptr);
    CloseHandle(thread);

    EXPECT_EQ(m_renderer->Exit(kCrashTimeout), 1u);
    CChildProcess user("\"" + TestSupport::TestProgramFolder() + "DialogDriver.exe\" dontsend " +
                       std::to_string(kTimeout));
    EXPECT_EQ(user.Exit(kTimeout + 10000), 0u) << "the report copy showed dialog 199";
    EXPECT_EQ(TestSupport::ReadFileBytes(m_dir.File("minidump.dmp")).substr(0, 4), "MDMP");
}
#endif

// A request of the test's own to a server on 127.0.0.1: "GET <target>",
// answer read.
bool SendOwnRequest(uint16_t port, const std::string& target)
{
    SOCKET connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (connection == INVALID_SOCKET)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int length = static_cast<int>(request.size());
    bool sent = connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                send(connection, request.data(), length, 0) == length;
    char answer[256];
    sent = sent && recv(connection, answer, sizeof answer, 0) > 0;
    closesocket(connection);
    return sent;
}

class RendererStatistics : public Renderer
{
protected:
    // Wine's HTTP calls take their proxy from http_proxy: with the sink as
    // proxy every request the renderer makes comes here, whatever host it
    // names, so a built-in address is seen (and cannot leave the machine).
    ScopedEnvironment SinkAsProxy() { return ScopedEnvironment("http_proxy", m_sink.Address()); }

    // The requests of a renderer that has ended, as "METHOD target". The sink
    // serves connections in the order they came: once a request of the
    // test's own is noted, every one the renderer made is too.
    std::vector<std::string> RequestsOfTheEndedRun()
    {
        const std::string own = "/after-the-run";
        auto ownSeen = [&] {
            const auto requests = m_sink.Requests();
            return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.target == own; });
        };
        EXPECT_TRUE(SendOwnRequest(m_sink.Port(), own) && TestSupport::WaitUntil(ownSeen, kTimeout))
            << "the sink answers";
        std::vector<std::string> seen;
        for (const auto& request : m_sink.Requests())
            if (request.target != own)
                seen.push_back(request.method + " " + request.target);
        return seen;
    }

    ScopedMachineValue m_disabled{kCompanyKey, "DisableAnalytics", std::nullopt};
    ScopedMachineValue m_client{kCompanyKey, "ClientGuid", std::nullopt};
    ScopedMachineValue m_count{kCompanyKey, "SessionCount", std::nullopt};
    TestSupport::LocalHttpSink m_sink;
};

std::string EventOf(const std::string& target)
{
    const std::size_t start = target.find("&en=");
    return start == std::string::npos ? "" : target.substr(start + 4, target.find('&', start + 1) - start - 4);
}

TEST_F(RendererStatistics, ARunSendsItsStartUpAndEndToTheConfiguredEndpoint)
{
    ScopedMachineValue endpoint(kCompanyKey, "AnalyticsEndpoint", m_sink.Address());
    ScopedMachineValue id(kCompanyKey, "AnalyticsMeasurementId", std::string("G-RENDERER"));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(m_sink.WaitForRequests(3, kTimeout));
    Close();
    EXPECT_EQ(m_renderer->Exit(kTimeout), 0u);
    ASSERT_TRUE(m_sink.WaitForRequests(4, kTimeout));

    std::vector<std::string> events;
    for (const auto& request : m_sink.Requests())
    {
        EXPECT_EQ(request.method, "POST");
        EXPECT_THAT(request.target, testing::StartsWith("/g/collect?v=2&tid=G-RENDERER&cid="));
        EXPECT_THAT(request.target, HasSubstr("&up.is_wallpaper=False&"));
        events.push_back(EventOf(request.target));
    }
    std::sort(events.begin(), events.end());
    EXPECT_THAT(events, testing::ElementsAre("ScreenView", "end", "page_view", "timing"));
    EXPECT_EQ(m_count.Read(), "1");
}

TEST_F(RendererStatistics, WithoutAnEndpointNothingLeaves)
{
    const ScopedEnvironment proxy = SinkAsProxy();
    ASSERT_TRUE(Start());
    // The run is counted as its statistics start, before they would send.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return m_count.Read().has_value(); }, kTimeout)) << "the run counts";
    Close();
    // The last event would go as the renderer ends, which waits for the
    // requests under way.
    EXPECT_EQ(m_renderer->Exit(kTimeout), 0u);
    EXPECT_THAT(RequestsOfTheEndedRun(), testing::IsEmpty());
}

// An administrator's obvious form of the switch, a number (even 0), keeps
// statistics off although an endpoint is set: the run is not counted and
// sends nothing.
TEST_F(RendererStatistics, ANumberSwitchesStatisticsOff)
{
    ScopedMachineValue endpoint(kCompanyKey, "AnalyticsEndpoint", m_sink.Address());
    ScopedMachineValue id(kCompanyKey, "AnalyticsMeasurementId", std::string("G-RENDERER"));
    ScopedMachineValue disabled(kCompanyKey, "DisableAnalytics", DWORD{0});
    const ScopedEnvironment proxy = SinkAsProxy();
    ASSERT_TRUE(Start());
    Close();
    // Statistics would start before the renderer takes a close request.
    EXPECT_EQ(m_renderer->Exit(kTimeout), 0u);
    EXPECT_EQ(m_count.Read(), std::nullopt);
    EXPECT_EQ(m_client.Read(), std::nullopt);
    EXPECT_THAT(RequestsOfTheEndedRun(), testing::IsEmpty());
}
}
