/*
 * Implements the test sockets with Winsock, which must be started before any other call.
 * bindLoopback does that, and the other functions work on sockets that stem from it. Accepted
 * connections are non-blocking, so callers pair waitForSocket with sendBytes and receiveBytes.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "tests/support/test_socket.h"

namespace orvex::test {

namespace {

// Threads arriving together wait here until the first has finished WSAStartup, so none goes on to
// create a socket too early.
void startWinsockOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// SOCKET is unsigned and as wide as a pointer, so the cast to Socket and back loses nothing.
SOCKET native(Socket socket) {
    return static_cast<SOCKET>(socket);
}

}  // namespace

Socket bindLoopback(int port, bool listen, int& boundPort) {
    startWinsockOnce();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return kNoSocket;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listen && ::listen(s, 64) != 0) ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(s);
        return kNoSocket;
    }
    boundPort = ntohs(address.sin_port);
    return static_cast<Socket>(s);
}

Socket acceptConnection(Socket listener) {
    const SOCKET s = ::accept(native(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        return kNoSocket;
    }
    // A blocking send waits until all of a large piece is taken, however long a client that
    // stopped reading leaves it; without blocking the server looks at its stop between tries.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return static_cast<Socket>(s);
}

void closeSocket(Socket socket) {
    ::closesocket(native(socket));
}

int waitForSocket(Socket socket, bool forWriting, int milliseconds) {
    WSAPOLLFD waiting{};
    waiting.fd = native(socket);
    waiting.events = static_cast<SHORT>(forWriting ? POLLWRNORM : POLLRDNORM);
    return ::WSAPoll(&waiting, 1, milliseconds);
}

long sendBytes(Socket socket, const char* data, std::size_t size, bool& retry) {
    // Winsock takes the length as an int, so one call offers at most 0x10000000 bytes. For a size
    // of 0x18000000 at least 0x08000000 bytes remain, and the caller sends them in further calls,
    // going by the returned count.
    const int chunk = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
    const int sent = ::send(native(socket), data, chunk, 0);
    // WSAEWOULDBLOCK means the send buffer is full; waiting for writability and sending again can
    // then succeed.
    retry = sent == SOCKET_ERROR &&
            (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAEINTR);
    return sent == SOCKET_ERROR ? -1 : sent;
}

long receiveBytes(Socket socket, char* data, std::size_t size) {
    const int chunk = size > 0x10000000 ? 0x10000000 : static_cast<int>(size);
    // Gives 0 once the client has ended its side. On an accepted connection with nothing to read
    // yet the result is -1, as for a failure, so wait for readability first.
    const int received = ::recv(native(socket), data, chunk, 0);
    return received == SOCKET_ERROR ? -1 : received;
}

// Ends only the sending direction: the client sees the end of the data, while its remaining bytes
// can still be received.
void shutdownSending(Socket socket) {
    ::shutdown(native(socket), SD_SEND);
}

}  // namespace orvex::test
