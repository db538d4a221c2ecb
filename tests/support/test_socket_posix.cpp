/*
 * Implements the test sockets with POSIX calls, where a Socket is simply a widened file
 * descriptor. A listener comes from bindLoopback, connections from acceptConnection, and each is
 * released with closeSocket.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/test_socket.h"

namespace orvex::test {

Socket bindLoopback(int port, bool listen, int& boundPort) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return kNoSocket;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    // getsockname overwrites `address` with the real one, so a request for port 0 reports the port
    // the system picked.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listen && ::listen(s, 64) != 0) ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s);
        return kNoSocket;
    }
    boundPort = ntohs(address.sin_port);
    return s;
}

Socket acceptConnection(Socket listener) {
    // Close-on-exec keeps a started child program from holding the connection open after
    // closeSocket.
    const int s = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? kNoSocket : s;
}

void closeSocket(Socket socket) {
    ::close(static_cast<int>(socket));
}

int waitForSocket(Socket socket, bool forWriting, int milliseconds) {
    // Gives 0 on timeout and 1 when ready. A hangup or error also counts as ready, and the next
    // send or receive then reports it.
    pollfd waiting{static_cast<int>(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    return ::poll(&waiting, 1, milliseconds);
}

long sendBytes(Socket socket, const char* data, std::size_t size, bool& retry) {
    // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE and by default
    // end the process.
    const ssize_t sent = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    retry = sent < 0 && (errno == EINTR || errno == EAGAIN);
    return static_cast<long>(sent);
}

long receiveBytes(Socket socket, char* data, std::size_t size) {
    return static_cast<long>(::recv(static_cast<int>(socket), data, size, 0));
}

void shutdownSending(Socket socket) {
    ::shutdown(static_cast<int>(socket), SHUT_WR);
}

}  // namespace orvex::test
