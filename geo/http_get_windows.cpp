// HTTP with WinINet. Its calls block, so the request runs on a thread of its own while the
// caller waits for it, for the stop request and for the total time limit. A caller that stops
// waiting closes the request's handles, which ends a blocked call, and returns at once; the
// request thread then only cleans up.
#include <windows.h>
// After windows.h:
#include <wininet.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "geo/http_get.h"

namespace orvex {

namespace {

constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI |
                                INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH;
constexpr char kHeaders[] = "Cache-Control: no-cache\r\n";

DWORD milliseconds(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    return count <= 0 ? 1 : count >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(count);
}

// The Content-Length header as a number; nullopt when there is none or it is no number.
std::optional<std::uint64_t> contentLength(HINTERNET request) {
    char text[32] = {};
    DWORD size = sizeof text - 1;
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (DWORD i = 0; i < size && text[i] != '\0'; ++i) {
        if (text[i] < '0' || text[i] > '9' || value > (UINT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++digits;
    }
    return digits == 0 ? std::nullopt : std::optional<std::uint64_t>(value);
}

// What the caller and the request thread share.
class Exchange {
  public:
    explicit Exchange(std::size_t limit) : body(limit) {}

    // The request thread's work. The handles are closed after the caller has been told:
    // closing may take a while (WinINet may read what is left of the answer).
    void run(const std::string& url, const FetchLimits& limits) {
        const bool ok = fetch(url, limits);
        HINTERNET request = nullptr;
        HINTERNET session = nullptr;
        {
            std::lock_guard lock(mutex_);
            takeHandlesLocked(request, session);
            finished_ = true;
            succeeded_ = ok;
            done_.notify_all();
        }
        closeHandles(request, session);
    }

    // Waits until the request has finished, `stop` is requested or `deadline` has passed.
    // True when the request finished (and `body` may be read); otherwise the request is given
    // up and its handles are closed.
    bool wait(const std::stop_token& stop, std::chrono::steady_clock::time_point deadline) {
        std::stop_callback wake(stop, [this] {
            std::lock_guard lock(mutex_);
            done_.notify_all();
        });
        HINTERNET request = nullptr;
        HINTERNET session = nullptr;
        {
            std::unique_lock lock(mutex_);
            done_.wait_until(lock, deadline, [&] { return finished_ || stop.stop_requested(); });
            if (finished_) {
                return succeeded_;
            }
            abandoned_ = true;
            takeHandlesLocked(request, session);
        }
        closeHandles(request, session);
        return false;
    }

    ResponseBody body;  // written by the request thread until it has finished

  private:
    bool fetch(const std::string& url, const FetchLimits& limits) {
        HINTERNET session =
            InternetOpenA("HTTPREAD", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        if (!keep(session, session_)) {
            return false;
        }
        DWORD connect = milliseconds(limits.connectTimeout);
        DWORD total = milliseconds(limits.totalTimeout);
        InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connect, sizeof connect);
        InternetSetOptionA(session, INTERNET_OPTION_SEND_TIMEOUT, &total, sizeof total);
        InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &total, sizeof total);

        HINTERNET request =
            InternetOpenUrlA(session, url.c_str(), kHeaders,
                             static_cast<DWORD>(sizeof kHeaders - 1), kRequestFlags, 0);
        if (!keep(request, request_)) {
            return false;
        }
        if (const std::optional<std::uint64_t> length = contentLength(request)) {
            if (!body.announce(*length)) {
                return false;
            }
        }
        char buffer[16 * 1024];
        while (true) {
            DWORD received = 0;
            if (!InternetReadFile(request, buffer, sizeof buffer, &received)) {
                return false;
            }
            if (received == 0) {
                return true;
            }
            if (isAbandoned() || !body.add(buffer, received)) {
                return false;
            }
        }
    }

    // Stores a handle just opened where the caller can close it; false when it is none or
    // the caller has given the request up (the handle is closed then).
    bool keep(HINTERNET handle, HINTERNET& slot) {
        if (handle == nullptr) {
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            if (!abandoned_) {
                slot = handle;
                return true;
            }
        }
        InternetCloseHandle(handle);
        return false;
    }

    bool isAbandoned() {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    void takeHandlesLocked(HINTERNET& request, HINTERNET& session) {
        request = std::exchange(request_, nullptr);
        session = std::exchange(session_, nullptr);
    }

    static void closeHandles(HINTERNET request, HINTERNET session) {
        if (request != nullptr) {
            InternetCloseHandle(request);
        }
        if (session != nullptr) {
            InternetCloseHandle(session);
        }
    }

    std::mutex mutex_;
    std::condition_variable done_;
    HINTERNET session_ = nullptr;
    HINTERNET request_ = nullptr;
    bool finished_ = false;
    bool succeeded_ = false;
    bool abandoned_ = false;
};

}  // namespace

bool httpGet(const std::string& url, std::stop_token stop, const FetchLimits& limits,
             ResponseBody& body) {
    const auto deadline = std::chrono::steady_clock::now() + limits.totalTimeout;
    auto exchange = std::make_shared<Exchange>(limits.maxBodyBytes);
    try {
        // The thread owns its share of the exchange, so a request given up may end later.
        std::thread([exchange, url, limits] { exchange->run(url, limits); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    if (!exchange->wait(stop, deadline)) {
        return false;
    }
    body = std::move(exchange->body);
    return true;
}

}  // namespace orvex
