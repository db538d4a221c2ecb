// HTTP with libcurl's multi interface, so that a stop request wakes the wait at once.
//
// libcurl is loaded when the first request is made, not when the program starts: it brings
// its TLS, authentication and directory libraries with it, whose loading and set-up cost
// every start about 15 ms of CPU, although most runs never make a request.
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>

#include "geo/http_get.h"

namespace orvex {

namespace {

// The libcurl functions the requests use, from the library loaded at the first request.
struct Curl {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_multi_init) multi_init;
    decltype(&curl_multi_add_handle) multi_add_handle;
    decltype(&curl_multi_remove_handle) multi_remove_handle;
    decltype(&curl_multi_perform) multi_perform;
    decltype(&curl_multi_poll) multi_poll;
    decltype(&curl_multi_wakeup) multi_wakeup;
    decltype(&curl_multi_info_read) multi_info_read;
    decltype(&curl_multi_cleanup) multi_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loads libcurl and sets it up, once for the process (the library is never unloaded);
// nullptr when it cannot be loaded or set up, and every request then fails.
std::unique_ptr<Curl> loadCurl() {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    auto curl = std::make_unique<Curl>();
    const bool bound = bind(library, "curl_global_init", curl->global_init) &&
                       bind(library, "curl_easy_init", curl->easy_init) &&
                       bind(library, "curl_easy_setopt", curl->easy_setopt) &&
                       bind(library, "curl_easy_cleanup", curl->easy_cleanup) &&
                       bind(library, "curl_multi_init", curl->multi_init) &&
                       bind(library, "curl_multi_add_handle", curl->multi_add_handle) &&
                       bind(library, "curl_multi_remove_handle", curl->multi_remove_handle) &&
                       bind(library, "curl_multi_perform", curl->multi_perform) &&
                       bind(library, "curl_multi_poll", curl->multi_poll) &&
                       bind(library, "curl_multi_wakeup", curl->multi_wakeup) &&
                       bind(library, "curl_multi_info_read", curl->multi_info_read) &&
                       bind(library, "curl_multi_cleanup", curl->multi_cleanup) &&
                       bind(library, "curl_slist_append", curl->slist_append) &&
                       bind(library, "curl_slist_free_all", curl->slist_free_all);
    if (!bound || curl->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return nullptr;
    }
    return curl;
}

const Curl* curlLibrary() {
    static const std::unique_ptr<Curl> curl = loadCurl();  // thread-safe, made once
    return curl.get();
}

struct EasyDeleter {
    const Curl* curl;
    void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};
struct MultiDeleter {
    const Curl* curl;
    void operator()(CURLM* multi) const { curl->multi_cleanup(multi); }
};
struct HeaderListDeleter {
    const Curl* curl;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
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
    const Curl* curl = curlLibrary();
    if (curl == nullptr) {
        return false;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl->easy_init(), EasyDeleter{curl});
    std::unique_ptr<CURLM, MultiDeleter> multi(curl->multi_init(), MultiDeleter{curl});
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(nullptr, HeaderListDeleter{curl});
    for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        curl_slist* list = curl->slist_append(headers.get(), header);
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
    curl->easy_setopt(e, CURLOPT_URL, url.c_str());
    curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl->easy_setopt(e, CURLOPT_USERAGENT, "HTTPREAD");
    curl->easy_setopt(e, CURLOPT_PROXY, "");  // a direct connection, whatever the environment says
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                      static_cast<long>(limits.connectTimeout.count()));
    curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
    // An announced length above the limit fails before any of the body is read; a body that
    // grows past it without an announced length fails in receiveBody.
    curl->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, receiveBody);
    curl->easy_setopt(e, CURLOPT_WRITEDATA, &body);

    if (curl->multi_add_handle(multi.get(), e) != CURLM_OK) {
        return false;
    }

    // A body shorter than its Content-Length ends in CURLE_PARTIAL_FILE.
    bool complete = false;
    {
        CURLM* m = multi.get();
        std::stop_callback wake(stop, [curl, m] { curl->multi_wakeup(m); });
        while (!stop.stop_requested()) {
            int running = 0;
            if (curl->multi_perform(m, &running) != CURLM_OK) {
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* message = curl->multi_info_read(m, &left)) {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
                        complete = message->data.result == CURLE_OK;
                    }
                }
                break;
            }
            if (curl->multi_poll(m, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
                break;
            }
        }
    }
    curl->multi_remove_handle(multi.get(), e);
    return complete && !stop.stop_requested();
}

}  // namespace orvex
