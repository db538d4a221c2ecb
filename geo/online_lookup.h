// The online location lookup: an HTTP GET of <base>/?IP=<address>, the page converted from
// UTF-8 to GBK and the location cut out between fixed markers. Every failure gives the empty
// text. A request ends early when `stop` is requested.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "text/gbk_text.h"

namespace orvex {

Text queryOnlineLocation(std::string_view address, std::string_view baseUrl,
                         std::stop_token stop = {});

// The body of an HTTP GET of `url`; empty when nothing could be fetched.
std::string fetchUrlBytes(const std::string& url, std::stop_token stop = {});

// The location in a page (GBK) for an address, by the markers; empty when not there.
Text cutLocationFromPage(std::string_view page, std::string_view address);

}  // namespace orvex
