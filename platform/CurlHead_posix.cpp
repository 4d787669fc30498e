/*
 * Fills an HttpHead from a libcurl easy handle: status, length, final URL and redirect count come
 * from curl_easy_getinfo, the named headers from curl_easy_header, which reads the last response
 * after redirects.
 */
#include "platform/CurlHead.h"

#include <string>

namespace platform {

namespace {

// A header of the last answer (after redirects); "" when it has none.
std::string HeaderValue(CURL* curl, const char* name) {
    curl_header* header = nullptr;
    // Index 0 with request -1 takes the first header of that name in the latest response; a failed
    // lookup or a null value gives an empty string.
    if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header || !header->value)
        return std::string();
    return header->value;
}

}  // namespace

HttpHead ReadCurlHead(CURL* curl) {
    HttpHead head;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    head.Status = static_cast<int>(status);
    // Starts at -1, libcurl's mark for an unknown length.
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    head.Length = length;
    head.ETag = HeaderValue(curl, "ETag");
    head.LastModified = HeaderValue(curl, "Last-Modified");
    head.ContentRange = HeaderValue(curl, "Content-Range");
    head.RetryAfter = HeaderValue(curl, "Retry-After");
    head.ContentType = HeaderValue(curl, "Content-Type");
    const char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        head.FinalUrl = effective;
    long redirects = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
    head.Redirects = static_cast<int>(redirects);
    return head;
}

}  // namespace platform
