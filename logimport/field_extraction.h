// Cuts one access-log line into the extracted texts of a visitor record. Every extractor
// gives the result of the leftmost search of its fixed pattern (see the .cpp) and never
// fails: a field that cannot be found is the empty text. All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "text/gbk_text.h"

namespace orvex {

// The IPv4-shaped pattern the extractors and the log acceptance check share.
inline constexpr std::string_view kIpv4Pattern =
    "[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}";
inline constexpr std::string_view kMethodPattern = "GET|HEAD|POST";
inline constexpr std::string_view kTimePattern = "(\\[[^\\[\\]]+\\])\\s";
inline constexpr std::string_view kUrlPattern =
    "(http|ftp|https):\\/\\/[\\w\\-_]+(\\.[\\w\\-_]+)+([\\w\\-\\.,@?^=%&amp;:/"
    "~\\+#]*[\\w\\-\\@?^=%&amp;/~\\+#])?";

Text extractIp(std::string_view line);
Text extractMethod(std::string_view line);
Text extractTime(std::string_view line);
Text extractUrl(std::string_view line);
Text extractUserAgent(std::string_view line);

// All five at once, for the import worker's hot path. The views point into `line` or into
// `userAgentStorage`, and stay valid while both live unchanged.
struct LineFields {
    std::string_view ip;
    std::string_view method;
    std::string_view time;
    std::string_view url;
    std::string_view userAgent;
    std::string userAgentStorage;
};
void extractFields(std::string_view line, LineFields& fields);

}  // namespace orvex
