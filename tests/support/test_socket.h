// The few socket calls the test server makes, the same on every platform: TCP on 127.0.0.1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvex::test {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A socket bound to 127.0.0.1 at `port` (0: any free port), listening when `listen` is set;
// kNoSocket on failure. `boundPort` is set to the port it got.
Socket bindLoopback(int port, bool listen, int& boundPort);
Socket acceptConnection(Socket listener);
void closeSocket(Socket socket);

// Waits up to `milliseconds` until the socket can be read (or written); -1 on failure.
int waitForSocket(Socket socket, bool forWriting, int milliseconds);

// Bytes sent or received; -1 on failure, with `retry` set when trying again may help.
long sendBytes(Socket socket, const char* data, std::size_t size, bool& retry);
long receiveBytes(Socket socket, char* data, std::size_t size);

void shutdownSending(Socket socket);

}  // namespace orvex::test
