#include "geo/online_lookup.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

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

// ---- HTTP ----

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct BodySink {
    std::string bytes;
    std::size_t limit = 0;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (n > sink->limit - sink->bytes.size()) {
        return 0;  // larger than the limit: the transfer fails
    }
    sink->bytes.append(data, n);
    return n;
}

// How long one wait for the connection may last before the stop request is looked at again;
// a stop request also wakes the wait at once.
constexpr int kPollMilliseconds = 50;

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
    if (stop.stop_requested()) {
        return {};
    }
    initialiseCurlOnce();

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        curl_slist* list = curl_slist_append(headers.get(), header);
        if (list == nullptr) {
            return {};
        }
        headers.release();
        headers.reset(list);
    }
    if (!easy || !multi) {
        return {};
    }

    BodySink sink;
    sink.limit = limits.maxBodyBytes;
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "HTTPREAD");
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // a direct connection, whatever the environment says
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connectTimeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    // An announced length above the limit fails before any of the body is read; a body that
    // grows past it without an announced length fails in receiveBody.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
        return {};
    }

    // A body shorter than its Content-Length ends in CURLE_PARTIAL_FILE and counts as a
    // failure; with a Content-Length only that many bytes are taken.
    bool complete = false;
    {
        CURLM* m = multi.get();
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        while (!stop.stop_requested()) {
            int running = 0;
            if (curl_multi_perform(m, &running) != CURLM_OK) {
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(m, &left)) {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
                        complete = message->data.result == CURLE_OK;
                    }
                }
                break;
            }
            if (curl_multi_poll(m, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
                break;
            }
        }
    }
    curl_multi_remove_handle(multi.get(), e);
    if (!complete || stop.stop_requested()) {
        return {};
    }
    return std::move(sink.bytes);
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
