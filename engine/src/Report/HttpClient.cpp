/*
 * Sends HTTP requests through asynchronous WinINet without reading the answers. Request opens the
 * session and connection when they are missing, then gives WinINet a heap-allocated
 * CRequestContext along with the request handle. From then on the handle's notifications drive the
 * clean-up: completion closes the handle, and the closing notice deletes the context, which counts
 * the request down in the shared CRequestTracker. The client's destructor waits on that tracker
 * for a limited time before it closes its own handles.
 */
#include "Report/HttpClient.h"

#include <cstdio>
#include <vector>

namespace
{
// The connection's context value: status notifications about the connection
// itself carry it and are not about any request.
char g_connectionContext;

// How long a client that goes away waits for its last requests (the usage
// statistics' closing event among them).
constexpr DWORD kCloseWaitMilliseconds = 2000;

// Guards the casts in the status callback: a context of zero or the connection's marker does not
// point to a CRequestContext, and closing or deleting it as one would corrupt memory.
bool IsRequestContext(DWORD_PTR context)
{
    return context != 0 && context != reinterpret_cast<DWORD_PTR>(&g_connectionContext);
}

void PrintCookieHistory(const void* information, DWORD length)
{
    // Four DWORD flags are read below, so a shorter block is ignored.
    if (!information || length < 4 * sizeof(DWORD))
        return;
    const auto* flags = static_cast<const DWORD*>(information);
    static const char* const lines[] = {"Cookie Accepted\n", "Cookie Leashed\n", "Cookie Downgraded\n",
                                        "Cookie Rejected\n"};
    for (int i = 0; i < 4; ++i)
        if (flags[i] != 0)
            std::fputs(lines[i], stdout);
}
}

// ---- The real WinINet ----------------------------------------------------------

HINTERNET CWinInetApi::Open(const char* agent, DWORD accessType, DWORD flags)
{
    return InternetOpenA(agent, accessType, nullptr, nullptr, flags);
}

bool CWinInetApi::SetStatusCallback(HINTERNET session, INTERNET_STATUS_CALLBACK callback)
{
    // The call returns the previous callback, which is null the first time, so only the special
    // invalid value means failure.
    return InternetSetStatusCallbackA(session, callback) != INTERNET_INVALID_STATUS_CALLBACK;
}

HINTERNET CWinInetApi::Connect(HINTERNET session, const char* host, INTERNET_PORT port, DWORD_PTR context)
{
    return InternetConnectA(session, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, context);
}

HINTERNET CWinInetApi::OpenRequest(HINTERNET connection, const char* verb, const char* path, const char* referrer,
                                   DWORD flags, DWORD_PTR context)
{
    // A list with nothing but its terminator: no accepted types are named.
    const char* noAcceptTypes[] = {nullptr};
    return HttpOpenRequestA(connection, verb, path, nullptr, referrer, noAcceptTypes, flags, context);
}

bool CWinInetApi::SendRequest(HINTERNET request, const char* headers, const void* body, DWORD bodyLength)
{
    // A length of -1 lets WinINet measure the zero-terminated headers itself; without headers the
    // length must be 0.
    return HttpSendRequestA(request, headers, headers ? static_cast<DWORD>(-1) : 0, const_cast<void*>(body),
                            bodyLength) != FALSE;
}

bool CWinInetApi::CloseHandle(HINTERNET handle)
{
    return InternetCloseHandle(handle) != FALSE;
}

DWORD CWinInetApi::LastError()
{
    return ::GetLastError();
}

CWinInetApi& CWinInetApi::Real()
{
    static CWinInetApi api;
    return api;
}

// ---- Requests under way -----------------------------------------------------------

void CRequestTracker::Started()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_inFlight;
}

// Called from the context's destructor, so each Started must be matched by exactly one context
// that holds this tracker.
void CRequestTracker::Finished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_inFlight == 0)
        m_idle.notify_all();
}

int CRequestTracker::InFlight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inFlight;
}

bool CRequestTracker::WaitUntilIdle(DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count is tested before the first wait, so an idle tracker returns true at once, even
    // with a time of 0. After a timeout the result is the state at that moment.
    return m_idle.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_inFlight == 0; });
}

CRequestContext::~CRequestContext()
{
    if (tracker)
        tracker->Finished();
}

void CRequestContext::CloseOnce()
{
    // The exchange is atomic: of two threads arriving together, one sees false and closes the
    // handle, the other sees true and does nothing.
    if (!closed.exchange(true))
        api->CloseHandle(request);
}

// Runs on WinINet's threads as well as on the thread that makes a call, so it touches only the
// context it is given and no member of the client.
void CALLBACK HttpStatusCallback(HINTERNET /*handle*/, DWORD_PTR context, DWORD status, LPVOID information,
                                 DWORD informationLength)
{
    switch (status)
    {
    case INTERNET_STATUS_REQUEST_COMPLETE:
        if (IsRequestContext(context))
        {
            auto* request = reinterpret_cast<CRequestContext*>(context);
            std::printf("Status: Request complete: %s\n", request->body ? request->body->c_str() : "");
            // The context may be gone once the handle is closed.
            request->CloseOnce();
        }
        break;
    case INTERNET_STATUS_HANDLE_CLOSING:
        // The one place where the context of an opened request is freed; the other paths just
        // close the handle and leave the rest to this notice.
        if (IsRequestContext(context))
            delete reinterpret_cast<CRequestContext*>(context);
        break;
    case INTERNET_STATUS_COOKIE_HISTORY:
        PrintCookieHistory(information, informationLength);
        break;
    default:
        break;
    }
}

// ---- The client -------------------------------------------------------------------

CHttpClient::CHttpClient(const std::string& userAgent, CWinInetApi* api)
    : m_api(api ? api : &CWinInetApi::Real()), m_userAgent(userAgent)
{
}

CHttpClient::~CHttpClient()
{
    // Waiting comes first because closing the session cancels what is still running. Contexts that
    // outlive the client keep the tracker alive through their shared pointer.
    m_tracker->WaitUntilIdle(kCloseWaitMilliseconds);
    Close();
}

DWORD CHttpClient::RequestFlags(bool secure)
{
    // Reload fetches from the server instead of the cache, and no cookies are stored or sent
    // automatically.
    const DWORD common = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    return secure ? common | INTERNET_FLAG_SECURE : common;
}

void CHttpClient::RecordError()
{
    // Must run before any other system call on this thread, which could replace the error code.
    m_lastError = m_api->LastError();
}

bool CHttpClient::CheckResult(bool result)
{
    if (!result)
        RecordError();
    return result;
}

void CHttpClient::SetHeaders(const std::string* text)
{
    // Null removes the headers altogether, the initial ones included. The text is used by the
    // requests sent afterwards.
    if (text)
        m_headers = *text;
    else
        m_headers.reset();
}

bool CHttpClient::Open(const std::string& userAgent)
{
    // An agent with a line break would end its header and start one of the
    // agent's own choosing: such an agent is left out, as any header is.
    const bool agentUsable = userAgent.find_first_of("\r\n") == std::string::npos;
    // An existing session is kept, so a different agent has no effect until Close has ended it.
    if (!m_session)
        m_session = m_api->Open(agentUsable ? userAgent.c_str() : nullptr, INTERNET_OPEN_TYPE_PRECONFIG,
                                INTERNET_FLAG_ASYNC);
    if (!m_session)
    {
        RecordError();
        return false;
    }
    // Without the callback nothing would finish the requests.
    if (!m_api->SetStatusCallback(m_session, &HttpStatusCallback))
    {
        RecordError();
        return false;
    }
    return true;
}

bool CHttpClient::Connect()
{
    if (!Open(m_userAgent))
        return false;
    if (!m_connection)
    {
        // A port of 0 with HTTPS gives 443, with plain HTTP 80, while 8080 is used as it is. Like
        // the host, the port counts only when a connection is made; an open one is reused
        // unchanged.
        const INTERNET_PORT port = m_port != 0 ? m_port : (m_secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
        m_connection = m_api->Connect(m_session, m_host ? m_host->c_str() : "localhost", port,
                                      reinterpret_cast<DWORD_PTR>(&g_connectionContext));
    }
    if (!m_connection)
    {
        RecordError();
        return false;
    }
    return true;
}

// True means finished at once. False covers both failure and a request still under way;
// GetLastError then gives ERROR_IO_PENDING for the latter.
bool CHttpClient::Request(const char* verb, const std::string& path, const std::string* body, const char* referrer)
{
    if (!Connect())
        return false;

    auto* context = new CRequestContext;
    if (body)
        context->body = *body;
    context->api = m_api;
    context->tracker = m_tracker;
    // Counted before the handle exists, because from here on deleting the context counts down,
    // also when opening the request fails.
    m_tracker->Started();

    HINTERNET request = m_api->OpenRequest(m_connection, verb, path.c_str(), referrer, RequestFlags(m_secure),
                                           reinterpret_cast<DWORD_PTR>(context));
    if (!request)
    {
        RecordError();
        // No handle was made, so no closing notice will come to free the context.
        delete context;
        return false;
    }
    context->request = request;
    m_request = request;

    // Points into the context's own copy: the caller's body may be gone while WinINet is still
    // reading.
    const std::string* bodyCopy = context->body ? &*context->body : nullptr;
    const bool sent = m_api->SendRequest(request, m_headers ? m_headers->c_str() : nullptr,
                                         bodyCopy ? bodyCopy->data() : nullptr,
                                         bodyCopy ? static_cast<DWORD>(bodyCopy->size()) : 0);
    if (sent)
    {
        // Finished at once: no completion will come, so the request is
        // closed here (its context goes with the closing notice).
        m_request = nullptr;
        context->CloseOnce();
        return true;
    }
    RecordError();
    // Pending or failed, the handle is no longer the client's: the
    // completion callback closes a pending one, a failed one is closed now.
    m_request = nullptr;
    // A pending request's context must not be touched here, since the callback may already have
    // deleted it on another thread. That is why the client's own copy of the error is tested.
    if (m_lastError != ERROR_IO_PENDING)
        context->CloseOnce();
    return false;
}

bool CHttpClient::Get(const std::string& path, const char* referrer)
{
    return Request("GET", path, nullptr, referrer);
}

bool CHttpClient::Head(const std::string& path, const char* referrer)
{
    return Request("HEAD", path, nullptr, referrer);
}

bool CHttpClient::Post(const std::string& path)
{
    const std::string empty;
    return Request("POST", path, &empty, "Application");
}

void CHttpClient::CloseRequest()
{
    if (m_request)
    {
        m_api->CloseHandle(m_request);
        m_request = nullptr;
    }
}

void CHttpClient::CloseConnection()
{
    // Handles are closed from the inside out: request, connection, then session.
    CloseRequest();
    if (m_connection)
    {
        m_api->CloseHandle(m_connection);
        m_connection = nullptr;
    }
}

void CHttpClient::Close()
{
    CloseConnection();
    if (m_session)
    {
        m_api->CloseHandle(m_session);
        // With all handles null again, a second Close does nothing and a later request opens a new
        // session.
        m_session = nullptr;
    }
}
