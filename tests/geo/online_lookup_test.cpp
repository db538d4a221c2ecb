// The online lookup against a local test server: the request it makes, how the body is
// framed, converted and limited, and how a running request is stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <thread>

#include "geo/online_lookup.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using test::gbk;
using test::HttpResponse;
using test::HttpTestServer;

// A lookup page as the service writes it, in UTF-8.
std::string servicePage(const std::string& address, const std::string& location) {
    return "<html><body><p>查询结果</p><strong>" + address + " ==>> " + address + " ==>> " +
           location + "</strong></body></html>";
}

const std::string kAddress = "1.2.3.4";
// Must stay in step with kAddress: the server picks its answer by this exact target, and a lookup
// that asks for another one gets the 404 page.
const std::string kTarget = "/?IP=1.2.3.4";

// The framework builds a new fixture for each test, so registered answers and the request count
// never carry over from one test to the next.
class OnlineLookup : public ::testing::Test {
  protected:
    Text lookUp(const std::string& address = kAddress) {
        return queryOnlineLocation(address, server.baseUrl());
    }

    HttpTestServer server;
};

TEST_F(OnlineLookup, ReturnsTheLocationOfThePageInGbk) {
    server.respond(kTarget, HttpResponse::page(servicePage(kAddress, "广东省 电信")));
    EXPECT_EQ(lookUp(), gbk("广东省 电信"));
}

TEST_F(OnlineLookup, SendsOneFreshRequestPerCall) {
    // Registered once, yet it answers both lookups below.
    server.respond(kTarget, HttpResponse::page(servicePage(kAddress, "北京")));
    EXPECT_EQ(lookUp(), gbk("北京"));
    EXPECT_EQ(lookUp(), gbk("北京"));

    const auto requests = server.requests();
    // Two equal lookups must reach the server twice; a result kept from the first call would leave
    // the count at one.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, kTarget);
        EXPECT_EQ(request.header("User-Agent"), "HTTPREAD");
        EXPECT_EQ(request.header("Cache-Control"), "no-cache");
        EXPECT_EQ(request.header("Pragma"), "no-cache");
        EXPECT_FALSE(request.header("Accept-Encoding").has_value());  // raw body
    }
}

TEST_F(OnlineLookup, PercentEncodesTheAddressInTheUrl) {
    // The last character is two bytes in GBK, D6 and D0, and each is encoded on its own as %D6%D0.
    const std::string address = "1.2.3.4 x/&" + gbk("中");
    // No answer is registered for this target, so the lookup ends empty; the test is about the
    // recorded request.
    EXPECT_EQ(lookUp(address), "");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/?IP=1.2.3.4%20x%2F%26%D6%D0");
}

TEST_F(OnlineLookup, FailsOnBodiesThatDoNotConvert) {
    // Each body holds both markers and the end tag. In the first two cases the bad bytes come
    // after the closing html tag, so one bad byte anywhere fails the whole page, not just the
    // location.
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"one invalid byte", servicePage(kAddress, "北京") + "\xFF"},
        {"sequence cut off at the end", servicePage(kAddress, "北京") + "\xE5\x8C"},
        {"character without a GBK form", servicePage(kAddress, "北京 \U0001F600")},
    };
    for (const auto& c : cases) {
        server.respond(kTarget, HttpResponse::page(c.body));
        EXPECT_EQ(lookUp(), "") << c.name;
    }
}

TEST_F(OnlineLookup, ReadsEveryBodyFraming) {
    const std::string page = servicePage(kAddress, "上海市 移动");
    HttpResponse chunked = HttpResponse::page(page);
    chunked.framing = HttpResponse::Framing::Chunked;
    chunked.chunkSize = 1;  // splits every character
    HttpResponse chunkedLarge = chunked;
    // Larger than the whole page, so the body arrives as a single chunk.
    chunkedLarge.chunkSize = 5000;
    HttpResponse closeDelimited = HttpResponse::page(page);
    // With neither a length nor chunks, only the closing of the connection tells the client that
    // the body is complete.
    closeDelimited.framing = HttpResponse::Framing::CloseDelimited;
    HttpResponse trickling = HttpResponse::page(page);
    trickling.delayBeforeHeaders = 100ms;
    // The page is 104 bytes long, so it goes out in 15 pieces, the last one of 6 bytes.
    trickling.pieceSize = 7;
    trickling.delayBetweenPieces = 5ms;

    const struct {
        const char* name;
        HttpResponse response;
    } cases[] = {{"chunked in bytes", chunked},
                 {"chunked", chunkedLarge},
                 {"close-delimited", closeDelimited},
                 {"slow", trickling}};
    for (const auto& c : cases) {
        server.respond(kTarget, c.response);
        EXPECT_EQ(lookUp(), gbk("上海市 移动")) << c.name;
    }
}

TEST_F(OnlineLookup, UsesOnlyTheAnnouncedLength) {
    // The byte past the announced length would make the conversion fail.
    const std::string page = servicePage(kAddress, "天津");
    HttpResponse response = HttpResponse::page(page + "\xFF trailing");
    response.announcedLength = page.size();
    server.respond(kTarget, response);
    EXPECT_EQ(lookUp(), gbk("天津"));
    // The raw fetch does no conversion: it gives back the UTF-8 bytes, without the 10 that follow
    // the announced length.
    EXPECT_EQ(fetchUrlBytes(server.baseUrl() + kTarget), page);
}

TEST_F(OnlineLookup, BodyShorterThanItsLengthIsAFailure) {
    const std::string page = servicePage(kAddress, "天津");
    HttpResponse response = HttpResponse::page(page);
    // The page itself arrives whole, with its markers; the 10 bytes that never come are enough to
    // discard it.
    response.announcedLength = page.size() + 10;
    server.respond(kTarget, response);
    EXPECT_EQ(fetchUrlBytes(server.baseUrl() + kTarget), "");
    EXPECT_EQ(lookUp(), "");
}

TEST_F(OnlineLookup, HandlesErrorPagesLikeAnyPage) {
    HttpResponse error = HttpResponse::page(servicePage(kAddress, "重庆"));
    error.status = 500;
    error.reason = "Internal Server Error";
    server.respond(kTarget, error);
    EXPECT_EQ(lookUp(), gbk("重庆"));

    EXPECT_EQ(lookUp("5.6.7.8"), "");  // the server's own 404 page has no markers
    // The fetch itself succeeds here, which shows that the empty text above comes from the missing
    // markers and not from a failed request.
    EXPECT_EQ(fetchUrlBytes(server.baseUrl() + "/?IP=5.6.7.8"), "not found");
}

TEST_F(OnlineLookup, EmptyBodyAndBodyEndingEarlyGiveTheEmptyText) {
    server.respond(kTarget, HttpResponse::page(""));
    EXPECT_EQ(lookUp(), "");
    // The page ends at its first zero byte, before the markers.
    server.respond(kTarget,
                   HttpResponse::page(std::string("x") + '\0' + servicePage(kAddress, "北京")));
    EXPECT_EQ(lookUp(), "");
}

TEST_F(OnlineLookup, CapsTheBodyAtOneMebibyte) {
    constexpr std::size_t kLimit = 1024 * 1024;
    const std::string page = servicePage(kAddress, "北京");

    // The padding brings the body to exactly 1048576 bytes, which is still accepted: the limit is
    // inclusive.
    HttpResponse exact = HttpResponse::page(page + std::string(kLimit - page.size(), ' '));
    server.respond("/exact", exact);
    EXPECT_EQ(fetchUrlBytes(server.baseUrl() + "/exact").size(), kLimit);

    // The location stands at the very start, so a body merely cut off at the limit would still
    // yield it. The empty text shows that an oversized body is dropped as a whole.
    HttpResponse announced = HttpResponse::page(page + std::string(kLimit, ' '));
    server.respond(kTarget, announced);
    EXPECT_EQ(lookUp(), "");

    HttpResponse unannounced = announced;
    // Without an announced length the excess shows only while the body is being read.
    unannounced.framing = HttpResponse::Framing::CloseDelimited;
    server.respond("/close", unannounced);
    EXPECT_EQ(fetchUrlBytes(server.baseUrl() + "/close"), "");

    HttpResponse chunked = announced;
    chunked.framing = HttpResponse::Framing::Chunked;
    // Sixteen such chunks are exactly the limit, so no single chunk is too large and only the
    // running total goes over it, with the seventeenth.
    chunked.chunkSize = 64 * 1024;
    server.respond("/chunked", chunked);
    EXPECT_EQ(fetchUrlBytes(server.baseUrl() + "/chunked"), "");
}

TEST(OnlineLookupFailures, ClosedLoopbackPortGivesTheEmptyText) {
    EXPECT_EQ(queryOnlineLocation(kAddress, test::closedLoopbackUrl()), "");
    EXPECT_EQ(fetchUrlBytes(test::closedLoopbackUrl() + kTarget), "");
}

TEST(OnlineLookupFailures, OnlyHttpIsFetched) {
    test::TempDir dir;
    // The file exists and has content, so an empty result comes from the scheme and not from a
    // missing file.
    test::writeFile(dir / "page", "1.2.3.4 ==>> xx</strong>");
    EXPECT_EQ(fetchUrlBytes("file://" + (dir / "page").string()), "");
}

TEST_F(OnlineLookup, TotalTimeLimitEndsASlowAnswer) {
    HttpResponse slow = HttpResponse::page(servicePage(kAddress, "北京"));
    slow.delayBeforeHeaders = 10s;
    server.respond(kTarget, slow);
    FetchLimits limits;
    limits.totalTimeout = 200ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetchUrlBytes(server.baseUrl() + kTarget, {}, limits), "");
    // Far above the 200 ms limit to allow for a busy machine, yet well below the 10 s the server
    // waits.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Stopping a request that waits for its answer, or that is receiving its body, returns
// promptly with the empty text.
TEST_F(OnlineLookup, StopRequestAbortsARunningRequest) {
    HttpResponse beforeHeaders = HttpResponse::page(servicePage(kAddress, "北京"));
    beforeHeaders.delayBeforeHeaders = 10s;
    HttpResponse duringBody = HttpResponse::page(servicePage(kAddress, "北京"));
    duringBody.pieceSize = 10;
    duringBody.delayBetweenPieces = 10s;

    // Both rounds share one server whose count keeps growing, so the first waits for one request
    // and the second for two.
    std::size_t expectedRequests = 0;
    for (const HttpResponse& response : {beforeHeaders, duringBody}) {
        server.respond(kTarget, response);
        std::stop_source stop;
        // The async policy forces a thread of its own; a deferred task would not start before
        // get(), and no request would ever arrive. The future is declared after the stop source,
        // so on an early return its destructor waits for the task while the captured source still
        // exists.
        auto result = std::async(std::launch::async, [&] {
            return queryOnlineLocation(kAddress, server.baseUrl(), stop.get_token());
        });
        // Stopping before the request has arrived would test the case of an already stopped token
        // instead.
        ASSERT_TRUE(server.waitForRequests(++expectedRequests));
        const auto stopped = std::chrono::steady_clock::now();
        stop.request_stop();
        // Checked before get(), which would otherwise block for as long as the lookup runs.
        ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
        EXPECT_EQ(result.get(), "");
    }
}

TEST_F(OnlineLookup, StoppedTokenMakesNoRequest) {
    // A good page is ready, so only the stopped token can make the result empty.
    server.respond(kTarget, HttpResponse::page(servicePage(kAddress, "北京")));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(queryOnlineLocation(kAddress, server.baseUrl(), stop.get_token()), "");
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace orvex
