// HTTP through WinINet, the system's internet client: its proxy settings, its certificate store.
#include "platform/Http.h"

#include <windows.h>
#include <wininet.h>

#include <cstdlib>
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

HttpResult Failure(int status, const std::string& reason, const std::string& url) {
    HttpResult result;
    result.Status = status;
    result.Error = reason + ": " + url;
    return result;
}

int64_t ContentLength(HINTERNET request) {
    char text[32] = "";
    DWORD size = sizeof text;
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr))
        return -1;
    char* end = nullptr;
    const long long length = std::strtoll(text, &end, 10);
    return end != text && length >= 0 ? length : -1;
}

}  // namespace

HttpResult HttpGet(const std::string& url, HttpSink& sink) {
    InetHandle session(InternetOpenA(HttpAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        return Failure(0, "Cannot open an internet session: " + DescribeInetError(GetLastError()), url);

    InetHandle request(InternetOpenUrlA(session.Get(), url.c_str(), nullptr, 0, 0, 0));
    if (!request)
        return Failure(0, "Cannot open " + DescribeInetError(GetLastError()), url);
    // Every update must come from the server, never from the cache.
    DeleteUrlCacheEntryA(url.c_str());

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (HttpQueryInfoA(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize, nullptr) &&
        status >= 400)
        return Failure(static_cast<int>(status), "HTTP status " + std::to_string(status), url);

    const int64_t expected = ContentLength(request.Get());
    sink.Begin(expected);
    std::vector<char> block(ReadBlockSize);
    int64_t received = 0;
    for (;;) {
        // A read waits until its whole block is filled; asking what has arrived first keeps the
        // gauge moving on a slow line while fast ones still read in large blocks.
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request.Get(), &available, 0, 0))
            available = ReadBlockSize;
        const DWORD want = available == 0 ? 1 : (available < ReadBlockSize ? available : ReadBlockSize);
        DWORD got = 0;
        if (!InternetReadFile(request.Get(), block.data(), want, &got))
            return Failure(static_cast<int>(status), "Connection broken: " + DescribeInetError(GetLastError()), url);
        if (got == 0)
            break;
        sink.Write(block.data(), got);
        received += got;
    }
    // WinINet ends a body cut short like a complete one; the announced length tells them apart.
    if (expected >= 0 && received != expected)
        return Failure(static_cast<int>(status),
                       "Body cut short after " + std::to_string(received) + " of " + std::to_string(expected) + " bytes",
                       url);
    HttpResult result;
    result.Ok = true;
    result.Status = static_cast<int>(status);
    return result;
}

}  // namespace platform
