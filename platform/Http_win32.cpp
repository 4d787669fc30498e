// HTTP through WinINet, the system's internet client: its proxy settings, its certificate store.
// A session keeps one internet handle, whose connection pool keeps the server's connections open
// from one request to the next; requests on several threads share it, each on a connection of
// its own.
#include "platform/Http.h"
#include "platform/HttpSession.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/HttpFailures.h"
#include "platform/HttpRetry.h"
#include "platform/HttpPace.h"
#include "platform/HttpText.h"

namespace platform {

namespace {

// Owns a WinINet handle.
class InetHandle {
public:
    explicit InetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
    ~InetHandle() {
        if (handle_)
            InternetCloseHandle(handle_);
    }
    InetHandle(InetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    InetHandle& operator=(InetHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    InetHandle(const InetHandle&) = delete;
    InetHandle& operator=(const InetHandle&) = delete;

    HINTERNET Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Someone else closed it.
    void Forget() { handle_ = nullptr; }

private:
    HINTERNET handle_;
};

// Large reads keep loopback and LAN transfers at full speed.
constexpr DWORD ReadBlockSize = 256 * 1024;

std::string DescribeInetError(DWORD code) {
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  GetModuleHandleA("wininet.dll"), code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text) {
        message.assign(text, length);
        while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
            message.pop_back();
    }
    if (text)
        LocalFree(text);
    if (message.empty())
        message = "WinINet error";
    return message + " (" + std::to_string(code) + ")";
}

HttpResult Failure(HttpOutcome outcome, int status, const std::string& reason, const std::string& url) {
    HttpResult result;
    result.Outcome = outcome;
    result.Status = status;
    result.Error = reason + ": " + url;
    return result;
}

// A header of the answer as text; "" when it has none.
std::string QueryText(HINTERNET request, DWORD info) {
    std::vector<char> text(256);
    DWORD size = static_cast<DWORD>(text.size());
    if (!HttpQueryInfoA(request, info, text.data(), &size, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::string();
        text.resize(size + 1);
        size = static_cast<DWORD>(text.size());
        if (!HttpQueryInfoA(request, info, text.data(), &size, nullptr))
            return std::string();
    }
    return std::string(text.data(), size);
}

int64_t ContentLength(HINTERNET request) {
    const std::string text = QueryText(request, HTTP_QUERY_CONTENT_LENGTH);
    char* end = nullptr;
    const long long length = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && length >= 0 ? length : -1;
}

bool HasScheme(const std::string& url, const char* scheme) {
    size_t i = 0;
    for (; scheme[i] != '\0'; ++i)
        if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

// The URL an answer came from, after redirects; "" when WinINet does not say.
std::string FinalUrl(HINTERNET request) {
    std::vector<char> text(2048);
    DWORD size = static_cast<DWORD>(text.size());
    if (!InternetQueryOptionA(request, INTERNET_OPTION_URL, text.data(), &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::string();
        text.resize(size + 1);
        size = static_cast<DWORD>(text.size());
        if (!InternetQueryOptionA(request, INTERNET_OPTION_URL, text.data(), &size))
            return std::string();
    }
    return std::string(text.data(), strnlen(text.data(), size));
}

// WinINet follows redirects itself and sets no limit of ours: it tells each one to the request's
// status callback, which counts them here, and an answer that came after too many is never taken
// (as one that left https is not).
struct RedirectCount {
    int redirects = 0;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (status == INTERNET_STATUS_REDIRECT && context != 0)
        ++reinterpret_cast<RedirectCount*>(context)->redirects;
}

void SetTimeout(HINTERNET handle, DWORD option, std::chrono::milliseconds time) {
    DWORD ms = static_cast<DWORD>(time.count());
    InternetSetOptionA(handle, option, &ms, sizeof ms);
}

// A reset or a connection the server closed before its answer was whole.
bool BrokenConnection(DWORD error) {
    return error == ERROR_INTERNET_CONNECTION_RESET || error == ERROR_INTERNET_CONNECTION_ABORTED ||
           error == ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

}  // namespace

struct HttpSession::Impl {
    explicit Impl(const HttpLimits& limits) : limits(limits), retries(limits) {}
    HttpResult Perform(const HttpRequest& request, HttpSink& sink);

    // The session's internet handle, opened by the first request; nullptr when that failed.
    HINTERNET Internet(DWORD& error);

    const HttpLimits limits;
    std::atomic<bool> aborted{false};
    HttpFailures failures;
    HttpRetries retries;
    std::mutex internetMutex;
    InetHandle internet;
    // The requests under way, which Abort closes from its thread: a blocked WinINet call then
    // returns at once. true: Abort closed it.
    std::mutex openMutex;
    std::map<HINTERNET, bool> open;

    class OpenRequest;
};

HINTERNET HttpSession::Impl::Internet(DWORD& error) {
    std::lock_guard<std::mutex> lock(internetMutex);
    if (internet)
        return internet.Get();
    internet = InetHandle(InternetOpenA(HttpAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet) {
        error = GetLastError();
        return nullptr;
    }
    // Child handles take the session's timeouts; the wait for the answer is a receive.
    SetTimeout(internet.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, limits.Connect);
    SetTimeout(internet.Get(), INTERNET_OPTION_SEND_TIMEOUT, limits.Silence);
    SetTimeout(internet.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, limits.Silence);
    // WinINet keeps to a few connections per server unless told otherwise; requests beyond them
    // would wait for one instead of running side by side.
    DWORD connections = HttpSession::MaxConnections;
    if (!InternetSetOptionA(internet.Get(), INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections))
        InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
    if (!InternetSetOptionA(internet.Get(), INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections))
        InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections);
    return internet.Get();
}

// Makes a request one that Abort closes, for as long as it lives.
class HttpSession::Impl::OpenRequest {
public:
    OpenRequest(Impl& session, InetHandle& request) : session_(session), request_(request) {
        std::lock_guard<std::mutex> lock(session_.openMutex);
        session_.open[request_.Get()] = false;
    }
    ~OpenRequest() {
        std::lock_guard<std::mutex> lock(session_.openMutex);
        const auto it = session_.open.find(request_.Get());
        if (it == session_.open.end())
            return;
        if (it->second)
            request_.Forget();
        session_.open.erase(it);
    }
    OpenRequest(const OpenRequest&) = delete;
    OpenRequest& operator=(const OpenRequest&) = delete;

private:
    Impl& session_;
    InetHandle& request_;
};

HttpSession::HttpSession(const HttpLimits& limits) : impl_(std::make_unique<Impl>(limits)) {}
HttpSession::~HttpSession() = default;
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;

HttpResult HttpGet(const HttpRequest& request, HttpSink& sink, const HttpLimits& limits) {
    return HttpSession(limits).Get(request, sink);
}

void HttpSession::Abort() {
    impl_->aborted = true;
    std::lock_guard<std::mutex> lock(impl_->openMutex);
    for (auto& [request, closed] : impl_->open)
        if (!closed) {
            InternetCloseHandle(request);
            closed = true;
        }
}
bool HttpSession::Aborted() const { return impl_->aborted; }
std::vector<std::string> HttpSession::Failures() const { return impl_->failures.Reasons(); }
void HttpSession::Recovered(const std::string& url) { impl_->failures.Fetched(url); }

HttpResult HttpSession::Get(const HttpRequest& request, HttpSink& sink) {
    return impl_->failures.Track(request.Url, [&] {
        return impl_->retries.Run(sink, impl_->aborted, [&] { return impl_->Perform(request, sink); });
    });
}

HttpResult HttpSession::Impl::Perform(const HttpRequest& request, HttpSink& sink) {
    const std::string& url = request.Url;
    if (aborted)
        return Failure(HttpOutcome::NotOpened, 0, "Stopped", url);
    DWORD openError = 0;
    const HINTERNET session = Internet(openError);
    if (!session)
        return Failure(HttpOutcome::NotOpened, 0, "Cannot open an internet session: " + DescribeInetError(openError), url);

    // The request is opened before it is sent, so that its own handle carries the time limits:
    // WinINet does not hand the session's receive limit to the wait for an answer.
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlA(url.c_str(), 0, 0, &parts) || !parts.lpszHostName ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
        return Failure(HttpOutcome::NotOpened, 0, "Not an http(s) URL", url);
    const std::string host(parts.lpszHostName, parts.dwHostNameLength);
    std::string object = parts.lpszUrlPath ? std::string(parts.lpszUrlPath, parts.dwUrlPathLength) : std::string();
    if (parts.lpszExtraInfo)
        object += std::string(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty())
        object = "/";
    InetHandle connection(
        InternetConnectA(session, host.c_str(), parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection)
        return Failure(HttpOutcome::NotOpened, 0, "Cannot open " + DescribeInetError(GetLastError()), url);
    // Every update comes from the server: no cached copy answers, none is made.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS)
        flags |= INTERNET_FLAG_SECURE;
    // Callbacks come only for a request with a context; the count outlives the request handle.
    RedirectCount redirects;
    InetHandle answer(HttpOpenRequestA(connection.Get(), "GET", object.c_str(), nullptr, nullptr, nullptr, flags,
                                       reinterpret_cast<DWORD_PTR>(&redirects)));
    if (!answer)
        return Failure(HttpOutcome::NotOpened, 0, "Cannot open " + DescribeInetError(GetLastError()), url);
    InternetSetStatusCallbackA(answer.Get(), OnStatus);
    const OpenRequest underWay(*this, answer);
    if (aborted)
        return Failure(HttpOutcome::NotOpened, 0, "Stopped", url);
    SetTimeout(answer.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, limits.Connect);
    SetTimeout(answer.Get(), INTERNET_OPTION_SEND_TIMEOUT, limits.Silence);
    SetTimeout(answer.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, limits.Silence);

    // An open range only ever goes out guarded: without its validator the rest of a changed file
    // could be glued to the start of the old one. A bounded one is of a pack, whose name never changes.
    std::string headers;
    const bool bounded = request.RangeStart >= 0 && request.RangeEnd >= request.RangeStart;
    const bool guarded = request.RangeStart >= 0 && IsHeaderValue(request.IfRange);
    if (bounded || guarded)
        headers = "Range: bytes=" + std::to_string(request.RangeStart) + "-" +
                  (bounded ? std::to_string(request.RangeEnd) : "") + "\r\n";
    if (guarded)
        headers += "If-Range: " + request.IfRange + "\r\n";
    if (!HttpSendRequestA(answer.Get(), headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
                          nullptr, 0)) {
        const DWORD error = GetLastError();
        HttpResult result = Failure(HttpOutcome::NotOpened, 0,
                                    aborted ? std::string("Stopped") : "Cannot open " + DescribeInetError(error), url);
        result.TimedOut = !aborted && error == ERROR_INTERNET_TIMEOUT;
        result.Broken = !aborted && BrokenConnection(error);
        return result;
    }
    if (aborted)
        return Failure(HttpOutcome::NotOpened, 0, "Stopped", url);
    // Every update must come from the server, never from the cache.
    DeleteUrlCacheEntryA(url.c_str());
    // WinINet follows a redirect from https to http (INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP is
    // not what stops it); such an answer is never taken.
    const std::string finalUrl = FinalUrl(answer.Get());
    if (HasScheme(url, "https://") && !HasScheme(finalUrl, "https://"))
        return Failure(HttpOutcome::NotOpened, 0, "Refused a redirect from https to http", url);
    if (redirects.redirects > MaxRedirects)
        return Failure(HttpOutcome::NotOpened, 0, "More than " + std::to_string(MaxRedirects) + " redirects", url);
    if (aborted)
        return Failure(HttpOutcome::NotOpened, 0, "Stopped", url);

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (HttpQueryInfoA(answer.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr) &&
        status >= 400) {
        HttpResult result = Failure(HttpOutcome::Refused, static_cast<int>(status), "HTTP status " + std::to_string(status), url);
        result.RetryAfter = RetryAfterSeconds(QueryText(answer.Get(), HTTP_QUERY_RETRY_AFTER));
        return result;
    }

    HttpAnswer taken;
    taken.Status = static_cast<int>(status);
    taken.Length = ContentLength(answer.Get());
    taken.Validator = ChooseValidator(QueryText(answer.Get(), HTTP_QUERY_ETAG), QueryText(answer.Get(), HTTP_QUERY_LAST_MODIFIED));
    taken.RangeStart = status == 206 ? ContentRangeStart(QueryText(answer.Get(), HTTP_QUERY_CONTENT_RANGE)) : -1;
    sink.BeginAnswer(taken);
    auto cutShort = [&](const std::string& reason, bool timedOut = false) {
        HttpResult result = Failure(HttpOutcome::CutShort, static_cast<int>(status), reason, url);
        result.Validator = taken.Validator;
        result.RangeStart = taken.RangeStart;
        result.TimedOut = timedOut;
        return result;
    };

    std::vector<char> block(ReadBlockSize);
    int64_t received = 0;
    HttpPace pace(limits, HttpPace::Clock::now());
    for (;;) {
        const HttpPace::Clock::time_point now = HttpPace::Clock::now();
        pace.Received(static_cast<uint64_t>(received), now);
        if (aborted)
            return cutShort("Stopped");
        const std::string slow = pace.TooSlow(now);
        if (!slow.empty())
            return cutShort(slow, true);
        // A read waits until its whole block is filled; asking what has arrived first keeps the
        // gauge moving on a slow line while fast ones still read in large blocks.
        DWORD available = 0;
        if (!InternetQueryDataAvailable(answer.Get(), &available, 0, 0))
            available = ReadBlockSize;
        const DWORD want = available == 0 ? 1 : (available < ReadBlockSize ? available : ReadBlockSize);
        DWORD got = 0;
        if (!InternetReadFile(answer.Get(), block.data(), want, &got)) {
            const DWORD error = GetLastError();
            return cutShort(aborted ? std::string("Stopped") : "Connection broken: " + DescribeInetError(error),
                            !aborted && error == ERROR_INTERNET_TIMEOUT);
        }
        if (aborted)
            return cutShort("Stopped");
        if (got == 0)
            break;
        sink.Write(block.data(), got);
        received += got;
    }
    // WinINet ends a body cut short like a complete one; the announced length tells them apart.
    if (taken.Length >= 0 && received != taken.Length)
        return cutShort("Body cut short after " + std::to_string(received) + " of " + std::to_string(taken.Length) + " bytes");
    HttpResult result;
    result.Outcome = HttpOutcome::Complete;
    result.Ok = true;
    result.Status = static_cast<int>(status);
    result.FinalUrl = finalUrl.empty() ? url : finalUrl;
    result.Validator = taken.Validator;
    result.RangeStart = taken.RangeStart;
    return result;
}

}  // namespace platform
