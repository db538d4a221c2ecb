// A calibration end to end through the scripted driver: import a log, click the calibration
// button, and read the list and the labels, with the lookup page served locally.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/script_driver.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using test::gbk;
using test::HttpResponse;

TEST(ScriptedCalibration, ReplacesTheImportedLocationsByTheOnlineOnes) {
    test::TempDir work;
    std::filesystem::create_directories(work / "prog");
    std::filesystem::create_directories(work / "desktop");
    test::writeFile(
        work / "access.log",
        "1.1.1.1 - - [10/Oct/2000:13:55:36 -0700] \"GET /a HTTP/1.0\" 200 1 \"-\" \"UA1\"\n"
        "2.2.2.2 - - [10/Oct/2000:13:55:37 -0700] \"GET /b HTTP/1.0\" 200 1 \"-\" \"UA2\"\n"
        "1.1.1.1 - - [10/Oct/2000:13:55:38 -0700] \"POST /c HTTP/1.0\" 200 1 \"-\" \"UA1\"\n"
        "3.3.3.3 - - [10/Oct/2000:13:55:39 -0700] \"GET /d HTTP/1.0\" 200 1 \"-\" \"UA3\"\n");
    test::HttpTestServer server;
    server.setHandler([](const test::HttpRequest& request) {
        const std::string address = request.target.substr(request.target.find('=') + 1);
        return HttpResponse::page("<strong>" + address + " ==>> 地点 " + address + "</strong>");
    });

    ScriptOptions options;
    options.programDir = work / "prog";  // no database: every imported location is empty
    options.desktop = work / "desktop";
    options.lookupBaseUrl = server.baseUrl();
    std::istringstream script("dialog " + (work / "access.log").string() +
                              "\n"
                              "click 导入_按钮\n"
                              "wait\n"
                              "click ip_按钮\n"
                              "wait\n"
                              "dump list\n"
                              "click ip_按钮\n"
                              "wait\n"
                              "dump labels\n");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runScript(options, script, out, err), 0) << err.str();

    const std::string dump = out.str();
    for (const char* line : {"0\t0\t1.1.1.1\t2\t地点 1.1.1.1\tGET\tUA1\n",
                             "1\t0\t2.2.2.2\t1\t地点 2.2.2.2\tGET\tUA2\n",
                             "2\t0\t3.3.3.3\t1\t地点 3.3.3.3\tGET\tUA3\n"}) {
        EXPECT_NE(dump.find(gbk(line)), std::string::npos) << line;
    }
    EXPECT_NE(dump.find("标签3\t" + gbk("IP校准完毕:") + "\n"), std::string::npos);
    // The second calibration found nothing left to look up.
    EXPECT_EQ(server.requestCount(), 3u);
}

}  // namespace
}  // namespace orvex
