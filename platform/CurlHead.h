#pragma once
// The head of the last answer of a libcurl transfer (after redirects), in the core's terms.
#include <curl/curl.h>

#include "platform/HttpCore.h"

namespace platform {

HttpHead ReadCurlHead(CURL* curl);

}  // namespace platform
