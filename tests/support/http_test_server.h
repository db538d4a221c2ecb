// A small HTTP/1.1 server for tests, listening on 127.0.0.1 at a port of its own. A test
// scripts the answers per request target (path and query) or with a handler, and reads back
// the requests the server received. Every connection gets one answer and is then closed.
// The destructor ends every connection, also one in the middle of a delay, and returns
// promptly.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvex::test {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query as sent, e.g. "/?IP=1.2.3.4"
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header of that name (letter case ignored); nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    enum class Framing {
        ContentLength,   // "Content-Length: <announcedLength or body size>"
        CloseDelimited,  // no length: the body ends when the connection closes
        Chunked,         // "Transfer-Encoding: chunked", pieces of chunkSize bytes
    };

    int status = 200;
    std::string reason = "OK";
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    Framing framing = Framing::ContentLength;
    // With Framing::ContentLength: the length announced instead of the body's size. A larger
    // value leaves the body short, the connection then closes; a smaller one sends more bytes
    // than announced.
    std::optional<std::size_t> announcedLength;
    std::size_t chunkSize = 16;
    // Waits: before anything is sent, and between pieces of the body (pieces of pieceSize
    // bytes; 0 sends the body in one piece).
    std::chrono::milliseconds delayBeforeHeaders{0};
    std::chrono::milliseconds delayBetweenPieces{0};
    std::size_t pieceSize = 0;

    // A page answer with the given UTF-8 body.
    static HttpResponse page(std::string body);
};

class HttpTestServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpTestServer();  // listens at once; throws std::runtime_error when it cannot
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const;  // "http://127.0.0.1:<port>"

    // The answer for one request target; a target without an answer goes to the handler, and
    // without a handler gets "404 Not Found".
    void respond(const std::string& target, HttpResponse response);
    void setHandler(Handler handler);

    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived; false when `timeout` passed first.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  private:
    void acceptLoop();
    void serve(std::intptr_t connection);
    bool sendAll(std::intptr_t connection, std::string_view bytes);
    // Waits for `duration` unless the server is shutting down; false when it is.
    bool pause(std::chrono::milliseconds duration);
    HttpResponse answerFor(const HttpRequest& request);

    std::intptr_t listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, HttpResponse> answers_;
    Handler handler_;
    std::vector<HttpRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptThread_;
};

// A base URL on 127.0.0.1 whose port nothing listens on.
std::string closedLoopbackUrl();

}  // namespace orvex::test
