// The online location lookup: an HTTP GET of <base>/?IP=<address>, the page converted from
// UTF-8 to GBK and the location cut out between fixed markers. Every failure gives the empty
// text. A request ends early when `stop` is requested.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "text/gbk_text.h"

namespace orvex {

// Limits of one request. A request that needs longer, or a body that is larger, fails.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds totalTimeout{10000};
    std::size_t maxBodyBytes = std::size_t{1024} * 1024;
};

Text queryOnlineLocation(std::string_view address, std::string_view baseUrl,
                         std::stop_token stop = {});

// The body of an HTTP GET of `url`; empty when nothing could be fetched, when the request
// was stopped, timed out or broke off before the announced Content-Length, or when the body
// is larger than the limit. The HTTP status is not looked at.
std::string fetchUrlBytes(const std::string& url, std::stop_token stop = {});
std::string fetchUrlBytes(const std::string& url, std::stop_token stop, const FetchLimits& limits);

// The request URL for an address: base + "/?IP=" + the address, every byte outside the
// unreserved ASCII characters written as %XX.
std::string lookupUrl(std::string_view baseUrl, std::string_view address);

// The location in a page (GBK) for an address, by the markers; empty when not there.
Text cutLocationFromPage(std::string_view page, std::string_view address);

}  // namespace orvex
