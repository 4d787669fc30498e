// HTTP through libcurl. A session keeps one easy handle, whose connection cache keeps the
// server's connection open from one request to the next.
#include "platform/Http.h"
#include "platform/HttpSession.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/HttpText.h"

namespace platform {

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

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
    Transfer(CURL* handle, HttpSink& target) : curl(handle), sink(target) {}

    CURL* curl;
    HttpSink& sink;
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

extern "C" size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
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

}  // namespace

struct HttpSession::Impl {
    CurlHandle curl;
};

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {}
HttpSession::~HttpSession() = default;
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;

HttpResult HttpGet(const HttpRequest& request, HttpSink& sink) { return HttpSession().Get(request, sink); }

HttpResult HttpSession::Get(const HttpRequest& request, HttpSink& sink) {
    const std::string& url = request.Url;
    InitCurlOnce();
    if (impl_->curl)
        curl_easy_reset(impl_->curl.get());  // forgets the last request's options, keeps its connection
    else
        impl_->curl.reset(curl_easy_init());
    if (!impl_->curl)
        return Failure(HttpOutcome::NotOpened, 0, "Cannot start a transfer", url);

    CURL* c = impl_->curl.get();
    Transfer transfer{c, sink};
    char errorText[CURL_ERROR_SIZE] = "";
    // libcurl refuses a URL with a blank or a control byte, which a list path may hold; the
    // server decodes %XX, so it gets the same path as from WinINet.
    const std::string wireUrl = EncodeUrlBytes(url);
    curl_easy_setopt(c, CURLOPT_URL, wireUrl.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, HttpAgent);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Worker threads must not get signals from name lookups.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Proxies come from the environment (http_proxy, https_proxy, no_proxy), libcurl's default;
    // certificate and host checks are on by default.
    // The certificate store may be named the way OpenSSL programs read it; the checks stay on.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"))
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile);
    if (const char* caFolder = std::getenv("SSL_CERT_DIR"))
        curl_easy_setopt(c, CURLOPT_CAPATH, caFolder);

    // A range only ever goes out guarded: without its validator the rest of a changed file could
    // be glued to the start of the old one.
    std::string range;
    HeaderList headers;
    if (request.RangeStart >= 0 && IsHeaderValue(request.IfRange)) {
        range = std::to_string(request.RangeStart) + "-";
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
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
    if (transfer.refusedStatus != 0)
        return Failure(HttpOutcome::Refused, static_cast<int>(transfer.refusedStatus),
                       "HTTP status " + std::to_string(transfer.refusedStatus), url);
    if (status >= 400)  // an error answer without a body
        return Failure(HttpOutcome::Refused, static_cast<int>(status), "HTTP status " + std::to_string(status), url);
    if (rc != CURLE_OK) {
        // Once an answer came, what broke is its body.
        HttpResult result = Failure(status > 0 ? HttpOutcome::CutShort : HttpOutcome::NotOpened, static_cast<int>(status),
                                    errorText[0] != '\0' ? errorText : curl_easy_strerror(rc), url);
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
    result.Validator = transfer.answer.Validator;
    result.RangeStart = transfer.answer.RangeStart;
    return result;
}

}  // namespace platform
