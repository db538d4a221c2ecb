// Cuts one access-log line into the extracted texts of a visitor record. Every pattern
// extractor gives the whole match of the leftmost search of its fixed pattern below (perl
// syntax, case-sensitive; bytes of 0x80 and above are neither word nor space characters) and
// never fails: a field that cannot be found is the empty text. A text ends at its first 0x00
// byte. All functions are thread-safe and keep no state.
#pragma once

#include <string>
#include <string_view>

#include "logimport/line_map.h"
#include "text/gbk_text.h"

namespace orvex {

// The IPv4-shaped pattern of the log acceptance check; a client field is an IPv4 address in
// its shape.
inline constexpr std::string_view kIpv4Pattern =
    "[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}";
inline constexpr std::string_view kMethodPattern = "GET|HEAD|POST";
inline constexpr std::string_view kTimePattern = "(\\[[^\\[\\]]+\\])\\s";
inline constexpr std::string_view kUrlPattern =
    "(http|ftp|https):\\/\\/[\\w\\-_]+(\\.[\\w\\-_]+)+([\\w\\-\\.,@?^=%&amp;:/"
    "~\\+#]*[\\w\\-\\@?^=%&amp;/~\\+#])?";

// The client's address, taken from the client field alone: the line's first field (fields
// are separated by spaces and tabs), or its second when the first has the virtual-host form
// "name:port" (name of letters, digits, ".", "-", "_"; port of 1 to 5 digits). The field is
// an address only as a whole:
//   - an IPv4 address in the dotted shape of kIpv4Pattern (no range check), optionally
//     followed by ":port": the address as written, without the port;
//   - an IPv6 address (see ip_address.h), bare or in brackets, the brackets optionally
//     followed by ":port": its canonical text; ::ffff:a.b.c.d gives the IPv4 "a.b.c.d".
// Anything else (a host name, "-", a field that merely holds an address) gives the empty
// text. Every other field of the line is written or chosen by the client, and an address
// there is never taken.
Text extractIp(std::string_view line);
Text extractMethod(std::string_view line);
Text extractTime(std::string_view line);
Text extractUrl(std::string_view line);
// The text from a chosen double quote to the second-to-last byte of the line, quotes
// removed; the quote is chosen by the number of quotes in the line (the 5th of a combined-
// format line). Empty when the line holds none of GET, HEAD, POST and HTTP/1.1.
Text extractUserAgent(std::string_view line);

// The leftmost match of kIpv4Pattern anywhere in `text` (a view into it), empty when there
// is none. Works on the bytes as given: the caller cuts a text at its 0x00 byte. The pattern has no
// anchor and no look-behind, so searching the rest of the text after a match gives the next
// non-overlapping match.
std::string_view findFirstIpv4(std::string_view text);

// The client address of extractIp as a view into `line` (IPv4) or into `storage` (IPv6).
std::string_view clientAddress(std::string_view line, std::string& storage);

// All five at once, for the import worker's hot path. The views point into `line`, into
// `ipStorage` or into `userAgentStorage`, and stay valid while they live unchanged.
struct LineFields {
    std::string_view ip;
    std::string_view method;
    std::string_view time;
    std::string_view url;
    std::string_view userAgent;
    std::string userAgentStorage;
    std::string ipStorage;
};
void extractFields(std::string_view line, LineFields& fields);
// The same for a line mapped already (by LineMap::map, or mapThroughNewline).
void extractFields(std::string_view line, const LineMap& map, LineFields& fields);

}  // namespace orvex
