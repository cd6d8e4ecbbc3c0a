#pragma once

#include <windows.h>

#include <wininet.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A small fire-and-forget HTTP client over WinINet in asynchronous mode: one
// session and one connection to one host for its whole life, one request per
// call, answers never read. The owner's thread issues requests; WinINet's
// worker threads finish them in HttpStatusCallback.

// What the client sends through: an interface so that the usage statistics
// can be tested without a network.
class IHttpRequester
{
public:
    virtual ~IHttpRequester() = default;
    // True when the request was sent and finished at once; false when it
    // failed or is still under way.
    virtual bool Request(const char* verb, const std::string& path, const std::string* body,
                         const char* referrer) = 0;
    // Extra request headers, "\n"-separated, or none.
    virtual void SetHeaders(const std::string* text) = 0;
};

// The WinINet calls the client makes. The program uses the real ones; tests
// hand in a recording, fault-injecting replacement.
class CWinInetApi
{
public:
    virtual ~CWinInetApi() = default;
    virtual HINTERNET Open(const char* agent, DWORD accessType, DWORD flags);
    virtual bool SetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback);
    virtual HINTERNET Connect(HINTERNET session, const char* host, INTERNET_PORT port, DWORD_PTR context);
    virtual HINTERNET OpenRequest(HINTERNET connection, const char* verb, const char* path, const char* referrer,
                                  DWORD flags, DWORD_PTR context);
    // Body bytes and their length; WinINet keeps pointing at them until the
    // request completes.
    virtual bool SendRequest(HINTERNET request, const char* headers, const void* body, DWORD bodyLength);
    virtual bool CloseHandle(HINTERNET handle);
    virtual DWORD LastError();

    static CWinInetApi& Real();
};

// Requests under way and the wait for them; shared by the client and the
// contexts of its requests, so it outlives whichever goes first.
class CRequestTracker
{
public:
    void Started();
    void Finished();
    int InFlight() const;
    // True when no request is under way within the time.
    bool WaitUntilIdle(DWORD milliseconds);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_inFlight = 0;
};

// One per request, handed to WinINet as the request's context value. It owns
// the body copy, which WinINet reads until the request completes, and is
// deleted when WinINet says the request handle is closing: that notification
// is the last one a handle receives.
struct CRequestContext
{
    HINTERNET request = nullptr;
    std::optional<std::string> body;
    CWinInetApi* api = nullptr;
    std::shared_ptr<CRequestTracker> tracker;
    // Set by whichever path closes the handle first (completion callback or
    // the sending thread), so that it is closed once.
    std::atomic<bool> closed{false};

    ~CRequestContext();
    void CloseOnce();
};

// The WinINet status callback installed on the session.
void CALLBACK HttpStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                 DWORD informationLength);

class CHttpClient : public IHttpRequester
{
public:
    // The initial extra headers, until the owner replaces them.
    static constexpr const char* kInitialHeaders =
        "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

    explicit CHttpClient(const std::string& userAgent, CWinInetApi* api = nullptr);
    // Waits a short while for requests under way, then closes the
    // connection and the session; whatever is still running is cancelled.
    ~CHttpClient() override;
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    bool Request(const char* verb, const std::string& path, const std::string* body,
                 const char* referrer) override;
    void SetHeaders(const std::string* text) override;

    bool Get(const std::string& path, const char* referrer);
    bool Head(const std::string& path, const char* referrer);
    bool Post(const std::string& path);

    // The first step of a request alone: a session with this agent (none
    // when the agent holds a line break).
    bool Open(const std::string& userAgent);
    // The first two steps with the stored agent: a connection.
    bool Connect();
    // Closes what the client still owns: request, connection, session.
    void Close();
    void CloseConnection();
    void CloseRequest();
    bool CheckResult(bool result);

    // The host to connect to; none means "localhost". Set before the first
    // request.
    void SetHost(std::optional<std::string> host) { m_host = std::move(host); }
    // HTTPS (the default) or plain HTTP.
    void SetSecure(bool secure) { m_secure = secure; }
    // 0: 443 for HTTPS, 80 for HTTP.
    void SetPort(INTERNET_PORT port) { m_port = port; }

    DWORD GetLastError() const { return m_lastError; }
    const std::optional<std::string>& GetHeaders() const { return m_headers; }
    // True when every request has finished within the time.
    bool WaitForRequests(DWORD milliseconds) { return m_tracker->WaitUntilIdle(milliseconds); }

    // The request flags for a secure or plain connection. The TLS name check
    // stays on: a certificate for another host is refused.
    static DWORD RequestFlags(bool secure);

private:
    void RecordError();

    CWinInetApi* m_api;
    HINTERNET m_session = nullptr;
    HINTERNET m_connection = nullptr;
    // A request the client still owns; once a request goes asynchronous its
    // handle belongs to the completion callback and this is cleared.
    HINTERNET m_request = nullptr;
    DWORD m_lastError = 0;
    bool m_secure = true;
    INTERNET_PORT m_port = 0;
    std::optional<std::string> m_host;
    std::optional<std::string> m_headers{kInitialHeaders};
    std::string m_userAgent;
    std::shared_ptr<CRequestTracker> m_tracker = std::make_shared<CRequestTracker>();
};
