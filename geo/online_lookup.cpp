#include "geo/online_lookup.h"

#include "geo/http_get.h"
#include "text/encoding.h"

namespace orvex {

namespace {

// ---- Cutting the location out of the page ----
//
// The cut is written with positions counting from 1 and -1 for "not found", so that every
// step reads like the rule it follows.

constexpr std::string_view kMarker = "==>>";
constexpr std::string_view kKeySuffix = " ==>>";
constexpr std::string_view kEndMarker = "</strong>";

// Position of `needle` in `text` from position `from` on; a start of 0 or less searches
// from 1. Matches never start on the second byte of a character.
long long findFrom(std::string_view text, std::string_view needle, long long from) {
    if (from <= 0) {
        from = 1;
    }
    if (from > static_cast<long long>(text.size())) {
        return -1;
    }
    const std::size_t found = findText(text, needle, static_cast<std::size_t>(from - 1));
    return found == kNotFound ? -1 : static_cast<long long>(found) + 1;
}

long long findLast(std::string_view text, std::string_view needle) {
    const std::size_t found = findLastText(text, needle);
    return found == kNotFound ? -1 : static_cast<long long>(found) + 1;
}

// `count` bytes from position `from`: empty for a position outside 1..length or a count of
// 0 or less; a count reaching past the end stops at the end.
std::string_view middle(std::string_view text, long long from, long long count) {
    if (from < 1 || from > static_cast<long long>(text.size()) || count <= 0) {
        return {};
    }
    return text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count));
}

// The last `count` bytes: empty for a count of 0 or less, the whole text for a count above
// the length.
std::string_view lastBytes(std::string_view text, long long count) {
    if (count <= 0) {
        return {};
    }
    if (count >= static_cast<long long>(text.size())) {
        return text;
    }
    return text.substr(text.size() - static_cast<std::size_t>(count));
}

// Only web pages are fetched, whatever else the platform's client could open.
bool isHttpUrl(std::string_view url) {
    for (const std::string_view scheme :
         {std::string_view("http://"), std::string_view("https://")}) {
        if (url.size() >= scheme.size()) {
            bool same = true;
            for (std::size_t i = 0; i < scheme.size() && same; ++i) {
                same = foldAsciiCase(static_cast<unsigned char>(url[i])) ==
                       static_cast<unsigned char>(scheme[i]);
            }
            if (same) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string lookupUrl(std::string_view baseUrl, std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url(baseUrl);
    url += "/?IP=";
    for (const char c : address) {
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                                b == '~';
        if (unreserved) {
            url += c;
        } else {
            url += '%';
            url += kHex[b >> 4];
            url += kHex[b & 0x0F];
        }
    }
    return url;
}

Text cutLocationFromPage(std::string_view page, std::string_view address) {
    page = cutAtNul(page);
    if (page.empty() || findFrom(page, address, 1) == -1) {
        return {};
    }
    const Text key = Text(address) + Text(kKeySuffix);
    const long long p1 = findFrom(page, key, 1);
    // Without the key this finds the page's first marker.
    const long long p2 = findFrom(page, kMarker, p1 + 1);
    const long long p3 = findFrom(page, kEndMarker, p2 + 1);
    const std::string_view cut = middle(page, p2, p3 - p2);
    const long long q = findLast(cut, kMarker);
    // The byte right after the last marker is always dropped, blank or not.
    const std::string_view result = lastBytes(
        cut, static_cast<long long>(cut.size()) - q - static_cast<long long>(kMarker.size()));
    return Text(trimBlanks(result));
}

std::string fetchUrlBytes(const std::string& url, std::stop_token stop) {
    return fetchUrlBytes(url, std::move(stop), FetchLimits{});
}

std::string fetchUrlBytes(const std::string& url, std::stop_token stop, const FetchLimits& limits) {
    if (stop.stop_requested() || !isHttpUrl(url)) {
        return {};
    }
    ResponseBody body(limits.maxBodyBytes);
    // A body shorter than its Content-Length counts as a failure; with a Content-Length only
    // that many bytes are taken.
    if (!httpGet(url, stop, limits, body) || stop.stop_requested() || !body.complete()) {
        return {};
    }
    return body.take();
}

Text queryOnlineLocation(std::string_view address, std::string_view baseUrl, std::stop_token stop) {
    const std::string body = fetchUrlBytes(lookupUrl(baseUrl, address), std::move(stop));
    if (body.empty()) {
        return {};
    }
    const std::optional<Text> page = utf8ToGbkStrict(body);
    if (!page) {
        return {};
    }
    return cutLocationFromPage(*page, address);
}

}  // namespace orvex
