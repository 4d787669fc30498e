// HTTP through libcurl: the bytes of a request, for the core (HttpCore.h) to judge. A session
// keeps a pool of easy handles, one per plain http request under way: each handle's connection
// cache keeps its connections open from one request to the next, and the handles share their
// name lookups. Its https requests go through one multi handle instead (CurlMultiplex.h), whose
// connections they share: a server that speaks HTTP/2 carries them all over one.
#include "platform/HttpCore.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/CurlHead.h"
#include "platform/CurlMultiplex.h"
#include "platform/HttpSession.h"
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

void InitCurlOnce() {
    // curl_global_init is not safe to race with other threads' first transfers.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("Cannot start libcurl");
    });
}

struct Transfer {
    CURL* curl;
    HttpTransfer& core;
};

extern "C" size_t OnHeader(char*, size_t size, size_t count, void* context) {
    static_cast<Transfer*>(context)->core.Received(size * count);
    return size * count;
}

// Called about once a second even while nothing arrives, the wait for the answer included.
extern "C" int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->core.Check().empty() ? 0 : 1;
}

// The first byte of the body decides whether the answer is taken; 0 ends the transfer.
extern "C" size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (!transfer.core.Answered() && !transfer.core.Answer(ReadCurlHead(transfer.curl)))
        return 0;
    return transfer.core.Body(data, size * count) ? size * count : 0;
}

// libcurl's error, in the core's terms.
HttpFault FaultOf(CURLcode rc, const HttpTransfer& transfer) {
    switch (rc) {
    case CURLE_OK:
        return HttpFault::None;
    case CURLE_WRITE_ERROR:  // only OnBody refuses bytes
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpFault::Halted;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFault::TimedOut;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return HttpFault::Broken;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpFault::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // What an https request's redirect to plain http meets (CURLOPT_REDIR_PROTOCOLS_STR).
        return transfer.HttpsOnly() ? HttpFault::LeftHttps : HttpFault::Failed;
    default:
        return HttpFault::Failed;
    }
}

// Large reads keep loopback and LAN transfers at full speed.
constexpr long ReceiveBufferSize = 256 * 1024;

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

class CurlBackEnd : public HttpBackEnd {
public:
    HttpEnd Perform(HttpTransfer& transfer) override {
        InitCurlOnce();
        if (transfer.HttpsOnly()) {
            const CurlHandle curl(curl_easy_init());
            if (!curl)
                return {HttpFault::Failed, "Cannot start a transfer"};
            return PerformWith(curl.get(), transfer);
        }
        const PooledHandle curl(idleMutex_, idle_);
        if (!curl.Get())
            return {HttpFault::Failed, "Cannot start a transfer"};
        return PerformWith(curl.Get(), transfer);
    }
    void Abort() override { multiplex_.Abort(); }
    int64_t ConnectionsOpened() const override { return connections_; }

private:
    HttpEnd PerformWith(CURL* c, HttpTransfer& core);

    // Declared before the handles, which must be gone before it is.
    SharedLookups lookups_;
    std::atomic<int64_t> connections_{0};
    // The https requests' handles are gone before it is.
    CurlMultiplex multiplex_{static_cast<long>(HttpSession::MaxConnections)};
    // Handles no request uses now, the one used last at the back: its connection is the
    // likeliest to be open still.
    std::mutex idleMutex_;
    std::vector<CurlHandle> idle_;
};

HttpEnd CurlBackEnd::PerformWith(CURL* c, HttpTransfer& core) {
    Transfer transfer{c, core};
    char errorText[CURL_ERROR_SIZE] = "";
    // libcurl refuses a URL with a blank or a control byte, which a list path may hold; the
    // server decodes %XX, so it gets the same path as from WinINet.
    const std::string wireUrl = EncodeUrlBytes(core.Url());
    curl_easy_setopt(c, CURLOPT_URL, wireUrl.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, core.Agent().c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, core.HttpsOnly() ? "https" : "http,https");
    // The silence and the low speed are the core's (OnProgress); the connect is libcurl's.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(core.Limits().Connect.count()));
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
    if (lookups_.Get())
        curl_easy_setopt(c, CURLOPT_SHARE, lookups_.Get());
    // Proxies come from the environment (http_proxy, https_proxy, no_proxy), libcurl's default;
    // certificate and host checks are on by default.
    // The certificate store may be named the way OpenSSL programs read it; the checks stay on.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"))
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile);
    if (const char* caFolder = std::getenv("SSL_CERT_DIR"))
        curl_easy_setopt(c, CURLOPT_CAPATH, caFolder);
    HeaderList headers;
    for (const std::string& line : core.HeaderLines()) {
        curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
        if (!longer)
            return {HttpFault::Failed, "Cannot start a transfer"};
        headers.release();
        headers.reset(longer);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode rc = core.HttpsOnly() ? multiplex_.Perform(c, core) : curl_easy_perform(c);
    // Both live on this stack frame only; the handle outlives it.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);

    long opened = 0;
    if (curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
        connections_ += opened;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // An answer without a body (an empty file, an error page of none), or an error answer that
    // broke off before its body, is judged once libcurl is done with it.
    if (!core.Answered() && status > 0 && (rc == CURLE_OK || status >= 400))
        core.Answer(ReadCurlHead(c));
    const HttpFault fault = FaultOf(rc, core);
    if (fault == HttpFault::None)
        return {};
    return {fault, errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(rc)), static_cast<int>(status)};
}

}  // namespace

std::unique_ptr<HttpBackEnd> MakeHttpBackEnd(const HttpLimits&) { return std::make_unique<CurlBackEnd>(); }

}  // namespace platform
