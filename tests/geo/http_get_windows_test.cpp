// The WinINet transport: a request given up (stopped or out of time) returns at once, even
// while WinINet still waits inside the call, and leaves nothing that holds up later requests.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>

#include "geo/online_lookup.h"
#include "tests/support/http_test_server.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
using test::HttpTestServer;

TEST(WinInetRequests, StoppedWhileWaitingReturnsAtOnceAndLaterRequestsStillWork) {
    HttpTestServer server;
    HttpResponse silent = HttpResponse::page("late");
    silent.delayBeforeHeaders = 30s;
    server.respond("/silent", silent);
    server.respond("/page", HttpResponse::page("page"));

    for (int round = 0; round < 3; ++round) {
        std::stop_source stop;
        auto result = std::async(std::launch::async, [&] {
            return fetchUrlBytes(server.baseUrl() + "/silent", stop.get_token());
        });
        ASSERT_TRUE(server.waitForRequests(static_cast<std::size_t>(2 * round + 1)));
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 500ms);
        EXPECT_EQ(result.get(), "");
        // The given-up request may still be waiting inside WinINet; others are not held up.
        EXPECT_EQ(fetchUrlBytes(server.baseUrl() + "/page"), "page");
    }
}

TEST(WinInetRequests, ConnectAndTotalLimitsEndTheWait) {
    HttpTestServer server;
    HttpResponse trickle = HttpResponse::page(std::string(64, 'x'));
    trickle.pieceSize = 1;
    trickle.delayBetweenPieces = 100ms;  // every piece in time, the whole far too late
    server.respond("/trickle", trickle);
    FetchLimits limits;
    limits.totalTimeout = 500ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetchUrlBytes(server.baseUrl() + "/trickle", {}, limits), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace orvex
