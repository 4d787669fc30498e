// HTTP through libcurl. A session keeps a pool of easy handles, one per request under way: each
// handle's connection cache keeps its connections open from one request to the next, and the
// handles share their name lookups.
#include "platform/Http.h"
#include "platform/HttpSession.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/HttpFailures.h"
#include "platform/HttpRetry.h"
#include "platform/HttpPace.h"
#include "platform/HttpText.h"

namespace platform {

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

// The name lookups every handle of a session shares, behind a lock of their own.
class SharedLookups {
public:
    SharedLookups() : share_(curl_share_init()) {
        if (!share_)
            return;
        curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, OnLock);
        curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, OnUnlock);
        curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    // nullptr when libcurl could not make one: every handle then looks names up itself.
    CURLSH* Get() const { return share_.get(); }

private:
    static void OnLock(CURL*, curl_lock_data, curl_lock_access, void* context) {
        static_cast<SharedLookups*>(context)->mutex_.lock();
    }
    static void OnUnlock(CURL*, curl_lock_data, void* context) {
        static_cast<SharedLookups*>(context)->mutex_.unlock();
    }

    std::mutex mutex_;
    std::unique_ptr<CURLSH, ShareDeleter> share_;
};

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Large reads keep loopback and LAN transfers at full speed.
constexpr long ReceiveBufferSize = 256 * 1024;

void InitCurlOnce() {
    // curl_global_init is not safe to race with other threads' first transfers.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("Cannot start libcurl");
    });
}

// A header of the last answer (after redirects); "" when it has none.
std::string HeaderValue(CURL* curl, const char* name) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return std::string();
    return header->value;
}

struct Transfer {
    Transfer(CURL* handle, HttpSink& target, const HttpLimits& limits, const std::atomic<bool>& stop)
        : curl(handle), sink(target), pace(limits, HttpPace::Clock::now()), aborted(stop) {}

    CURL* curl;
    HttpSink& sink;
    HttpPace pace;
    const std::atomic<bool>& aborted;
    uint64_t seen = 0;             // bytes of headers and body received
    std::string stopReason;        // why the progress callback ended the transfer
    bool begun = false;
    long refusedStatus = 0;        // an answer of 400 or above seen before its body
    HttpAnswer answer;
    std::exception_ptr sinkError;  // errors of the sink wait here: none may cross libcurl

    // The first byte of the body, or its end when it is empty, decides whether the answer is
    // taken.
    bool Accept() {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            refusedStatus = status;
            return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        answer.Status = static_cast<int>(status);
        answer.Length = length;
        answer.Validator = ChooseValidator(HeaderValue(curl, "ETag"), HeaderValue(curl, "Last-Modified"));
        answer.RangeStart = status == 206 ? ContentRangeStart(HeaderValue(curl, "Content-Range")) : -1;
        begun = true;
        sink.BeginAnswer(answer);
        return true;
    }
};

extern "C" size_t OnHeader(char*, size_t size, size_t count, void* context) {
    static_cast<Transfer*>(context)->seen += size * count;
    return size * count;
}

// Called about once a second even while nothing arrives, the wait for the answer included.
extern "C" int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    const HttpPace::Clock::time_point now = HttpPace::Clock::now();
    transfer.pace.Received(transfer.seen, now);
    if (transfer.aborted)
        transfer.stopReason = "Stopped";
    else
        transfer.stopReason = transfer.pace.Silent(now);
    return transfer.stopReason.empty() ? 0 : 1;
}

extern "C" size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.seen += size * count;
    try {
        if (!transfer.begun && !transfer.Accept())
            return 0;  // stops the transfer before anything is written
        transfer.sink.Write(data, size * count);
        return size * count;
    } catch (...) {
        transfer.sinkError = std::current_exception();
        return 0;
    }
}

HttpResult Failure(HttpOutcome outcome, int status, const std::string& reason, const std::string& url) {
    HttpResult result;
    result.Outcome = outcome;
    result.Status = status;
    result.Error = reason + ": " + url;
    return result;
}

bool IsHttps(const std::string& url) {
    static const char scheme[] = "https://";
    if (url.size() < sizeof scheme - 1)
        return false;
    for (size_t i = 0; i < sizeof scheme - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

long WholeSeconds(std::chrono::milliseconds time) {
    const long seconds = static_cast<long>((time.count() + 999) / 1000);
    return seconds > 0 ? seconds : 1;
}

}  // namespace

struct HttpSession::Impl {
    explicit Impl(const HttpLimits& limits) : limits(limits), retries(limits) {}
    HttpResult Perform(const HttpRequest& request, HttpSink& sink);
    HttpResult PerformWith(CURL* c, const HttpRequest& request, HttpSink& sink);

    const HttpLimits limits;
    std::atomic<bool> aborted{false};
    HttpFailures failures;
    HttpRetries retries;
    // Declared before the handles, which must be gone before it is.
    SharedLookups lookups;
    // Handles no request uses now, the one used last at the back: its connection is the
    // likeliest to be open still.
    std::mutex idleMutex;
    std::vector<CurlHandle> idle;
};

// Lends a handle of the pool to one request and takes it back after.
class PooledHandle {
public:
    PooledHandle(std::mutex& mutex, std::vector<CurlHandle>& idle) : mutex_(mutex), idle_(idle) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                handle_ = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        if (handle_)
            curl_easy_reset(handle_.get());  // forgets the last request's options, keeps its connections
        else
            handle_.reset(curl_easy_init());
    }
    ~PooledHandle() {
        if (!handle_)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            idle_.push_back(std::move(handle_));
        } catch (...) {
            // Without room in the pool the handle just closes.
        }
    }
    PooledHandle(const PooledHandle&) = delete;
    PooledHandle& operator=(const PooledHandle&) = delete;

    CURL* Get() const { return handle_.get(); }

private:
    std::mutex& mutex_;
    std::vector<CurlHandle>& idle_;
    CurlHandle handle_;
};

HttpSession::HttpSession(const HttpLimits& limits) : impl_(std::make_unique<Impl>(limits)) {}
HttpSession::~HttpSession() = default;
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;

HttpResult HttpGet(const HttpRequest& request, HttpSink& sink, const HttpLimits& limits) {
    return HttpSession(limits).Get(request, sink);
}

void HttpSession::Abort() { impl_->aborted = true; }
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
    InitCurlOnce();
    const PooledHandle curl(idleMutex, idle);
    if (!curl.Get())
        return Failure(HttpOutcome::NotOpened, 0, "Cannot start a transfer", url);
    return PerformWith(curl.Get(), request, sink);
}

HttpResult HttpSession::Impl::PerformWith(CURL* c, const HttpRequest& request, HttpSink& sink) {
    const std::string& url = request.Url;
    Transfer transfer{c, sink, limits, aborted};
    char errorText[CURL_ERROR_SIZE] = "";
    // libcurl refuses a URL with a blank or a control byte, which a list path may hold; the
    // server decodes %XX, so it gets the same path as from WinINet.
    const std::string wireUrl = EncodeUrlBytes(url);
    curl_easy_setopt(c, CURLOPT_URL, wireUrl.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, HttpAgent);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // What came over https is never handed on to plain http.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url) ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.Connect.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.LowSpeedBytes));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, WholeSeconds(limits.LowSpeedTime));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    // Worker threads must not get signals from name lookups.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    if (lookups.Get())
        curl_easy_setopt(c, CURLOPT_SHARE, lookups.Get());
    // Proxies come from the environment (http_proxy, https_proxy, no_proxy), libcurl's default;
    // certificate and host checks are on by default.
    // The certificate store may be named the way OpenSSL programs read it; the checks stay on.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"))
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile);
    if (const char* caFolder = std::getenv("SSL_CERT_DIR"))
        curl_easy_setopt(c, CURLOPT_CAPATH, caFolder);

    // An open range only ever goes out guarded: without its validator the rest of a changed file
    // could be glued to the start of the old one. A bounded one is of a pack, whose name never changes.
    std::string range;
    HeaderList headers;
    const bool bounded = request.RangeStart >= 0 && request.RangeEnd >= request.RangeStart;
    const bool guarded = request.RangeStart >= 0 && IsHeaderValue(request.IfRange);
    if (bounded || guarded) {
        range = std::to_string(request.RangeStart) + "-" + (bounded ? std::to_string(request.RangeEnd) : "");
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
    }
    if (guarded) {
        headers.reset(curl_slist_append(nullptr, ("If-Range: " + request.IfRange).c_str()));
        if (!headers)
            return Failure(HttpOutcome::NotOpened, 0, "Cannot start a transfer", url);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }

    const CURLcode rc = curl_easy_perform(c);
    // Both live on this stack frame only; the handle outlives it.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    if (transfer.sinkError)
        std::rethrow_exception(transfer.sinkError);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.refusedStatus != 0 || status >= 400) {  // the latter: an error answer without a body
        const long refused = transfer.refusedStatus != 0 ? transfer.refusedStatus : status;
        HttpResult result = Failure(HttpOutcome::Refused, static_cast<int>(refused), "HTTP status " + std::to_string(refused), url);
        result.RetryAfter = RetryAfterSeconds(HeaderValue(c, "Retry-After"));
        return result;
    }
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && !transfer.begun && IsHttps(url))
        return Failure(HttpOutcome::NotOpened, 0, "Refused a redirect from https to http", url);
    if (rc == CURLE_TOO_MANY_REDIRECTS)
        return Failure(HttpOutcome::NotOpened, 0, "More than " + std::to_string(MaxRedirects) + " redirects", url);
    if (rc != CURLE_OK) {
        // Once an answer came, what broke is its body.
        const std::string reason = !transfer.stopReason.empty() ? transfer.stopReason
                                   : errorText[0] != '\0'        ? std::string(errorText)
                                                                 : std::string(curl_easy_strerror(rc));
        HttpResult result =
            Failure(status > 0 ? HttpOutcome::CutShort : HttpOutcome::NotOpened, static_cast<int>(status), reason, url);
        result.TimedOut = rc == CURLE_OPERATION_TIMEDOUT || (!transfer.stopReason.empty() && !aborted);
        result.Broken = rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_GOT_NOTHING ||
                        rc == CURLE_PARTIAL_FILE;
        result.Validator = transfer.answer.Validator;
        result.RangeStart = transfer.answer.RangeStart;
        return result;
    }
    if (!transfer.begun)
        transfer.Accept();  // an empty body: still a file
    HttpResult result;
    result.Outcome = HttpOutcome::Complete;
    result.Ok = true;
    result.Status = static_cast<int>(status);
    const char* effective = nullptr;
    result.FinalUrl = curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective ? effective : url;
    result.Validator = transfer.answer.Validator;
    result.RangeStart = transfer.answer.RangeStart;
    return result;
}

}  // namespace platform
