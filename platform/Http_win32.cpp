// HTTP through WinINet, the system's internet client (its proxy settings, its certificate
// store): the bytes of a request, for the core (HttpCore.h) to judge. A session keeps one
// internet handle, whose connection pool keeps the server's connections open from one request to
// the next; requests on several threads share it, each on a connection of its own.
#include "platform/HttpCore.h"
#include "platform/HttpSession.h"

#include <windows.h>
#include <wininet.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
// status callback, which counts them here for the core, which takes no answer that came after too
// many (nor one that left https).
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

// WinINet's error, in the core's terms.
HttpFault FaultOf(DWORD error) {
    switch (error) {
    case ERROR_INTERNET_TIMEOUT:
        return HttpFault::TimedOut;
    // A reset or a connection the server closed before its answer was whole.
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
        return HttpFault::Broken;
    default:
        return HttpFault::Failed;
    }
}

HttpEnd Fault(const std::string& reason, DWORD error, int status = 0) {
    return {FaultOf(error), reason + DescribeInetError(error), status};
}

class WinInetBackEnd : public HttpBackEnd {
public:
    explicit WinInetBackEnd(const HttpLimits& limits) : limits_(limits) {}
    HttpEnd Perform(HttpTransfer& transfer) override;
    void Abort() override {
        std::lock_guard<std::mutex> lock(openMutex_);
        for (auto& [request, closed] : open_)
            if (!closed) {
                InternetCloseHandle(request);
                closed = true;
            }
    }

private:
    // The session's internet handle, opened by the first request with its agent; nullptr when
    // that failed.
    HINTERNET Internet(const std::string& agent, DWORD& error);
    // The request under way, which Abort closes.
    class OpenRequest;

    const HttpLimits limits_;
    std::mutex internetMutex_;
    InetHandle internet_;
    std::string agent_;  // the internet handle's
    // The requests under way, which Abort closes from its thread: a blocked WinINet call then
    // returns at once. true: Abort closed it.
    std::mutex openMutex_;
    std::map<HINTERNET, bool> open_;
};

HINTERNET WinInetBackEnd::Internet(const std::string& agent, DWORD& error) {
    std::lock_guard<std::mutex> lock(internetMutex_);
    if (internet_) {
        // Requests opened from now on take the session's new agent.
        if (agent != agent_ &&
            InternetSetOptionA(internet_.Get(), INTERNET_OPTION_USER_AGENT, const_cast<char*>(agent.c_str()),
                               static_cast<DWORD>(agent.size())))
            agent_ = agent;
        return internet_.Get();
    }
    internet_ = InetHandle(InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!internet_) {
        error = GetLastError();
        return nullptr;
    }
    agent_ = agent;
    // Child handles take the session's timeouts; the wait for the answer is a receive.
    SetTimeout(internet_.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, limits_.Connect);
    SetTimeout(internet_.Get(), INTERNET_OPTION_SEND_TIMEOUT, limits_.Silence);
    SetTimeout(internet_.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, limits_.Silence);
    // WinINet keeps to a few connections per server unless told otherwise; requests beyond them
    // would wait for one instead of running side by side.
    DWORD connections = HttpSession::MaxConnections;
    if (!InternetSetOptionA(internet_.Get(), INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections))
        InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
    if (!InternetSetOptionA(internet_.Get(), INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections))
        InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections);
    return internet_.Get();
}

// Makes a request one that Abort closes, for as long as it lives.
class WinInetBackEnd::OpenRequest {
public:
    OpenRequest(WinInetBackEnd& session, InetHandle& request) : session_(session), request_(request) {
        std::lock_guard<std::mutex> lock(session_.openMutex_);
        session_.open_[request_.Get()] = false;
    }
    ~OpenRequest() {
        std::lock_guard<std::mutex> lock(session_.openMutex_);
        const auto it = session_.open_.find(request_.Get());
        if (it == session_.open_.end())
            return;
        if (it->second)
            request_.Forget();
        session_.open_.erase(it);
    }
    OpenRequest(const OpenRequest&) = delete;
    OpenRequest& operator=(const OpenRequest&) = delete;

private:
    WinInetBackEnd& session_;
    InetHandle& request_;
};

HttpEnd WinInetBackEnd::Perform(HttpTransfer& transfer) {
    const std::string& url = transfer.Url();
    DWORD openError = 0;
    const HINTERNET session = Internet(transfer.Agent(), openError);
    if (!session)
        return Fault("Cannot open an internet session: ", openError);

    // The request is opened before it is sent, so that its own handle carries the time limits:
    // WinINet does not hand the session's receive limit to the wait for an answer.
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlA(url.c_str(), 0, 0, &parts) || !parts.lpszHostName ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
        return {HttpFault::Failed, "Not an http(s) URL"};
    const std::string host(parts.lpszHostName, parts.dwHostNameLength);
    std::string object = parts.lpszUrlPath ? std::string(parts.lpszUrlPath, parts.dwUrlPathLength) : std::string();
    if (parts.lpszExtraInfo)
        object += std::string(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty())
        object = "/";
    InetHandle connection(
        InternetConnectA(session, host.c_str(), parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection)
        return Fault("Cannot open ", GetLastError());
    // Every update comes from the server: no cached copy answers, none is made. No cookies go
    // either way, as with libcurl: an update server has no use for them, and looking them up
    // in the cache before each request costs more than a small file's transfer.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                  INTERNET_FLAG_NO_COOKIES;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS)
        flags |= INTERNET_FLAG_SECURE;
    // Callbacks come only for a request with a context; the count outlives the request handle.
    RedirectCount redirects;
    InetHandle answer(HttpOpenRequestA(connection.Get(), "GET", object.c_str(), nullptr, nullptr, nullptr, flags,
                                       reinterpret_cast<DWORD_PTR>(&redirects)));
    if (!answer)
        return Fault("Cannot open ", GetLastError());
    InternetSetStatusCallbackA(answer.Get(), OnStatus);
    const OpenRequest underWay(*this, answer);
    // A stop that came before the request could be closed by it.
    if (!transfer.Check().empty())
        return {HttpFault::Halted};
    SetTimeout(answer.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, limits_.Connect);
    SetTimeout(answer.Get(), INTERNET_OPTION_SEND_TIMEOUT, limits_.Silence);
    SetTimeout(answer.Get(), INTERNET_OPTION_RECEIVE_TIMEOUT, limits_.Silence);

    std::string headers;
    for (const std::string& line : transfer.HeaderLines())
        headers += line + "\r\n";
    if (!HttpSendRequestA(answer.Get(), headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
                          nullptr, 0))
        return Fault("Cannot open ", GetLastError());
    // Every update must come from the server, never from the cache.
    DeleteUrlCacheEntryA(url.c_str());
    // A send that a stop closed may still return as if it went out.
    if (!transfer.Check().empty())
        return {HttpFault::Halted};

    // WinINet follows a redirect from https to http (INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP is
    // not what stops it): the core refuses such an answer by its URL.
    HttpHead head;
    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!HttpQueryInfoA(answer.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr))
        return Fault("No status: ", GetLastError());
    head.Status = static_cast<int>(status);
    head.Length = ContentLength(answer.Get());
    head.ETag = QueryText(answer.Get(), HTTP_QUERY_ETAG);
    head.LastModified = QueryText(answer.Get(), HTTP_QUERY_LAST_MODIFIED);
    head.ContentRange = QueryText(answer.Get(), HTTP_QUERY_CONTENT_RANGE);
    head.RetryAfter = QueryText(answer.Get(), HTTP_QUERY_RETRY_AFTER);
    head.ContentType = QueryText(answer.Get(), HTTP_QUERY_CONTENT_TYPE);
    head.FinalUrl = FinalUrl(answer.Get());
    head.Redirects = redirects.redirects;
    if (!transfer.Answer(head))
        return {HttpFault::Halted};

    // A small body needs no large block: a fresh one for each of many small files costs more
    // than their transfer. One byte more than announced tells a longer body.
    const DWORD blockSize = head.Length >= 0 && head.Length < ReadBlockSize ? static_cast<DWORD>(head.Length) + 1
                                                                              : ReadBlockSize;
    std::vector<char> block(blockSize);
    for (;;) {
        if (!transfer.Check().empty())
            return {HttpFault::Halted};
        // A read waits until its whole block is filled; asking what has arrived first keeps the
        // gauge moving on a slow line while fast ones still read in large blocks.
        DWORD available = 0;
        if (!InternetQueryDataAvailable(answer.Get(), &available, 0, 0))
            available = blockSize;
        const DWORD want = available == 0 ? 1 : (available < blockSize ? available : blockSize);
        DWORD got = 0;
        if (!InternetReadFile(answer.Get(), block.data(), want, &got))
            return Fault("Connection broken: ", GetLastError(), head.Status);
        if (got == 0)
            return {};  // the core tells a body cut short by its announced length
        if (!transfer.Body(block.data(), got))
            return {HttpFault::Halted};
    }
}

}  // namespace

std::unique_ptr<HttpBackEnd> MakeHttpBackEnd(const HttpLimits& limits) {
    return std::make_unique<WinInetBackEnd>(limits);
}

}  // namespace platform
