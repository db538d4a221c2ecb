// HTTP with libcurl's multi interface, so that a stop request wakes the wait at once.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "geo/http_get.h"

namespace orvex {

namespace {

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

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<ResponseBody*>(user);
    const std::size_t n = size * count;
    return body->add(data, n) ? n : 0;  // larger than the limit: the transfer fails
}

// How long one wait for the connection may last before the stop request is looked at again;
// a stop request also wakes the wait at once.
constexpr int kPollMilliseconds = 50;

}  // namespace

bool httpGet(const std::string& url, std::stop_token stop, const FetchLimits& limits,
             ResponseBody& body) {
    initialiseCurlOnce();

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        curl_slist* list = curl_slist_append(headers.get(), header);
        if (list == nullptr) {
            return false;
        }
        static_cast<void>(headers.release());  // `list` now owns the earlier entries
        headers.reset(list);
    }
    if (!easy || !multi) {
        return false;
    }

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
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
        return false;
    }

    // A body shorter than its Content-Length ends in CURLE_PARTIAL_FILE.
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
    return complete && !stop.stop_requested();
}

}  // namespace orvex
