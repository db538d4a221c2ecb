/*
 * Runs a small HTTP/1.1 server on the loopback interface, answering with prepared responses whose
 * framing, pace and announced length a test can choose. One thread accepts connections and gives
 * each its own thread, which reads one request head, records it, finds the answer, sends it and
 * closes. Answers, recorded requests and the stop flag are shared under mutex_, while changed_
 * wakes those waiting for a request or for the end of a delay. The destructor sets the flag and
 * joins the threads, so every loop here has to keep checking it.
 */
#include "tests/support/http_test_server.h"

#include <cstdio>
#include <stdexcept>

#include "tests/support/test_socket.h"

namespace orvex::test {

namespace {

// Socket waits are not woken by changed_, so this bounds how long a thread sits in one before it
// looks at stopping_ again.
constexpr int kPollMilliseconds = 20;
constexpr std::size_t kMaxRequestHeadBytes = 64 * 1024;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, whatever the locale: 'A' is 65 and becomes 97, 'a'.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Expects the head without its closing blank line. For "GET /a?b=1 HTTP/1.1" the spaces are at 3
// and 10, so the target is the 6 characters from 4, query included. A request line with no space
// leaves method and target empty.
HttpRequest parseRequestHead(std::string_view head) {
    HttpRequest request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace != std::string_view::npos) {
        request.method = std::string(requestLine.substr(0, firstSpace));
        request.target =
            std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    }
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        // On the last line this becomes npos; substr() then clamps the count to the end of the
        // head and the loop stops after this pass.
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            request.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                         std::string(trimmed(line.substr(colon + 1))));
        }
    }
    return request;
}

// Chunk sizes are written in hexadecimal: 26 gives "1a".
std::string hexNumber(std::size_t n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%zx", n);
    return buffer;
}

}  // namespace

// Returns the first match when a header is repeated.
std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

HttpResponse HttpResponse::page(std::string body) {
    HttpResponse response;
    response.body = std::move(body);
    return response;
}

HttpTestServer::HttpTestServer() {
    // Port 0 lets the system pick a free port, so several servers can run at once.
    listener_ = bindLoopback(0, true, port_);
    if (listener_ == kNoSocket) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    // Started last, since the loop uses listener_ straight away.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a thread in pause() cannot check the flag, miss the
        // notification and sleep out its whole delay.
        stopping_ = true;
    }
    changed_.notify_all();
    acceptThread_.join();
    // No new connection threads after the accept loop has ended.
    for (std::thread& connection : connections_) {
        connection.join();
    }
    closeSocket(listener_);
}

std::string HttpTestServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpTestServer::respond(const std::string& target, HttpResponse response) {
    std::lock_guard lock(mutex_);
    answers_[target] = std::move(response);
}

void HttpTestServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<HttpRequest> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpTestServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Counts all requests since the server started, not just new ones; returns false if the timeout
// passes first.
bool HttpTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Returns true after the full duration and false as soon as the server is stopping, which tells
// serve() to give up the response.
bool HttpTestServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void HttpTestServer::acceptLoop() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        if (waitForSocket(listener_, false, kPollMilliseconds) <= 0) {
            continue;
        }
        const Socket connection = acceptConnection(listener_);
        if (connection == kNoSocket) {
            continue;
        }
        // Held while the thread is added to connections_; the flag is checked again because the
        // destructor may have set it during the accept.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            closeSocket(connection);
            return;
        }
        connections_.emplace_back([this, connection] {
            serve(connection);
            closeSocket(connection);
        });
    }
}

bool HttpTestServer::sendAll(std::intptr_t connection, std::string_view bytes) {
    while (!bytes.empty()) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return false;
            }
        }
        if (waitForSocket(connection, true, kPollMilliseconds) <= 0) {
            continue;
        }
        bool retry = false;
        const long sent = sendBytes(connection, bytes.data(), bytes.size(), retry);
        if (sent < 0) {
            if (retry) {
                continue;
            }
            return false;  // the client has gone
        }
        // A send may take only part of the bytes, so the rest goes round again.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

HttpResponse HttpTestServer::answerFor(const HttpRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // A fixed answer wins over the handler and stays in place for later requests. The whole
        // target must match, query string included.
        if (const auto found = answers_.find(request.target); found != answers_.end()) {
            return found->second;
        }
        handler = handler_;
    }
    if (handler) {
        // Called without the lock, on the connection's thread, so a handler may call locking
        // methods such as requestCount() without deadlock.
        return handler(request);
    }
    HttpResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    missing.body = "not found";
    return missing;
}

void HttpTestServer::serve(std::intptr_t connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        if (waitForSocket(connection, false, kPollMilliseconds) <= 0) {
            continue;
        }
        const long received = receiveBytes(connection, buffer, sizeof buffer);
        if (received <= 0 || head.size() > kMaxRequestHeadBytes) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(received));
    }
    // Anything received after the blank line is dropped, so a request body is never recorded.
    const HttpRequest request = parseRequestHead(head.substr(0, head.find("\r\n\r\n")));
    {
        std::lock_guard lock(mutex_);
        // Recorded before the answer is looked up or delayed, so waitForRequests() can return
        // while the client is still waiting.
        requests_.push_back(request);
    }
    changed_.notify_all();

    const HttpResponse response = answerFor(request);
    if (!pause(response.delayBeforeHeaders)) {
        return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason +
                      "\r\nContent-Type: " + response.contentType + "\r\nConnection: close\r\n";
    switch (response.framing) {
        case HttpResponse::Framing::ContentLength:
            out += "Content-Length: " +
                   std::to_string(response.announcedLength.value_or(response.body.size())) + "\r\n";
            break;
        case HttpResponse::Framing::CloseDelimited:
            break;
        case HttpResponse::Framing::Chunked:
            out += "Transfer-Encoding: chunked\r\n";
            break;
    }
    out += "\r\n";
    if (!sendAll(connection, out)) {
        return;
    }

    std::string_view body = response.body;
    // Zero means the whole body in one piece, and then delayBetweenPieces never applies.
    const std::size_t pieceSize = response.pieceSize == 0 ? body.size() : response.pieceSize;
    bool first = true;
    while (!body.empty()) {
        if (!first && !pause(response.delayBetweenPieces)) {
            return;
        }
        first = false;
        std::string_view piece = body.substr(0, pieceSize);
        body.remove_prefix(piece.size());
        if (response.framing == HttpResponse::Framing::Chunked) {
            // Chunks are cut inside a piece and never span two. With a chunkSize of 4, a 10-byte
            // piece goes out as chunks of 4, 4 and 2.
            const std::size_t chunk = response.chunkSize == 0 ? piece.size() : response.chunkSize;
            std::string encoded;
            for (std::size_t at = 0; at < piece.size(); at += chunk) {
                const std::string_view part = piece.substr(at, chunk);
                encoded += hexNumber(part.size()) + "\r\n";
                encoded += part;
                encoded += "\r\n";
            }
            if (!sendAll(connection, encoded)) {
                return;
            }
        } else if (!sendAll(connection, piece)) {
            return;
        }
    }
    if (response.framing == HttpResponse::Framing::Chunked) {
        // The zero-size chunk ends the body, and for an empty body it is all that is sent.
        sendAll(connection, "0\r\n\r\n");
    }
    // Let the client read everything before the connection closes.
    shutdownSending(connection);
    // Reads and discards until the client closes its side, because closing with unread input can
    // reset the connection and lose data still on its way.
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        const int ready = waitForSocket(connection, false, kPollMilliseconds);
        if (ready < 0) {
            return;
        }
        if (ready > 0 && receiveBytes(connection, buffer, sizeof buffer) <= 0) {
            return;
        }
    }
}

// Binding to port 0 finds a port that no other socket holds at that moment.
std::string closedLoopbackUrl() {
    int port = 9;  // discard: nothing listens there on a test machine
    const Socket probe = bindLoopback(0, false, port);
    if (probe != kNoSocket) {
        closeSocket(probe);  // bound but never listening, and now closed: connections are refused
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace orvex::test
