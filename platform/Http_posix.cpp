// HTTP through libcurl.
#include "platform/Http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace platform {

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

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

struct Transfer {
    CURL* curl;
    HttpSink& sink;
    bool begun = false;
    long refusedStatus = 0;        // an answer of 400 or above seen before its body
    std::exception_ptr sinkError;  // errors of the sink wait here: none may cross libcurl

    // The first byte of the body decides whether the answer is taken.
    bool Accept() {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            refusedStatus = status;
            return false;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        begun = true;
        sink.Begin(length);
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

HttpResult Failure(int status, const std::string& reason, const std::string& url) {
    HttpResult result;
    result.Status = status;
    result.Error = reason + ": " + url;
    return result;
}

}  // namespace

HttpResult HttpGet(const std::string& url, HttpSink& sink) {
    InitCurlOnce();
    CurlHandle curl(curl_easy_init());
    if (!curl)
        return Failure(0, "Cannot start a transfer", url);

    Transfer transfer{curl.get(), sink, false, 0, nullptr};
    char errorText[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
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

    const CURLcode rc = curl_easy_perform(c);
    if (transfer.sinkError)
        std::rethrow_exception(transfer.sinkError);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.refusedStatus != 0)
        return Failure(static_cast<int>(transfer.refusedStatus), "HTTP status " + std::to_string(transfer.refusedStatus), url);
    if (rc != CURLE_OK)
        return Failure(static_cast<int>(status), errorText[0] != '\0' ? errorText : curl_easy_strerror(rc), url);
    if (status >= 400)  // an error answer without a body
        return Failure(static_cast<int>(status), "HTTP status " + std::to_string(status), url);
    if (!transfer.begun) {
        // An empty body: still a file.
        curl_off_t length = -1;
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        transfer.begun = true;
        sink.Begin(length);
    }
    HttpResult result;
    result.Ok = true;
    result.Status = static_cast<int>(status);
    return result;
}

}  // namespace platform
