// loggen: writes a realistic Apache access log for benchmarks, the same bytes for the same
// arguments.
//
//   loggen LINES [SEED] [wide] > access.log
//
// Client addresses follow a Zipf-like distribution (a few heavy clients, a long tail) with
// about 50,000 distinct addresses per million lines; each client keeps its user agent most of
// the time; referrers are empty ("-"), pages of the site or search engines; time stamps move
// forward a few lines per second; about 5% of the lines are in the common format (no referrer,
// no user agent).
//
// With `wide`, the log has five times as many distinct URLs (request paths and referrer pages)
// and user agents, and longer lines: every path and agent comes in five variants (query
// strings, build suffixes), so no one log's shape is what the import is tuned for.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// An agent is chosen by its index, so this table and the weights below must keep the same order.
// Indexes are stored in one byte per client, which limits the table to 256 entries.
constexpr std::string_view kAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/119.0.0.0 Safari/537.36 Edg/119.0.2151.97",
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/32.0.1700.107 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
    "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:27.0) Gecko/20100101 Firefox/27.0",
    "Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.1 Safari/605.1.15",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9_1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/32.0.1700.77 Safari/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.1.2 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 13; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/119.0.6045.163 Mobile Safari/537.36",
    "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Mobile Safari/537.36",
    "Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/16.6 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)",
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; .NET CLR 2.0.50727)",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 OPR/106.0.0.0",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
    "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)",
    "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)",
    "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)",
    "Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)",
    "Sogou web spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)",
    "UniversalFeedParser/4.2-pre-314-svn +http://feedparser.org/",
    "Tiny Tiny RSS/1.11 (http://tt-rss.org/)",
    "curl/7.88.1",
    "Wget/1.21.3",
    "python-requests/2.31.0",
    "Go-http-client/1.1",
    "Java/1.8.0_392",
    "sqlmap/1.7.2#stable (https://sqlmap.org)",
    "Mozilla/5.00 (Nikto/2.1.6) (Evasions:None) (Test:000562)",
    "masscan/1.3 (https://github.com/robertdavidgraham/masscan)",
    "ZmEu",
    "Mozilla/5.0 zgrab/0.x",
};
// Ordinary browsers are far more common than tools and scanners.
constexpr double kAgentWeights[] = {14, 6, 3, 6, 2, 3,   3,   5,   2,   6,   5,  4,
                                    2,  1, 1, 1, 4, 2,   2,   1,   1,   1,   1,  1,
                                    1,  1, 1, 1, 1, 0.5, 0.2, 0.2, 0.2, 0.2, 0.2};
// The random pick returns an index into the weights that is then used on kAgents; a surplus weight
// would lead past the table's end. The weights need not add up to any given sum, as the
// distribution scales them.
static_assert(std::size(kAgents) == std::size(kAgentWeights));

// These serve both as request paths and, appended directly to the site's host name, as referrer
// pages, so each must begin with a slash.
constexpr std::string_view kPaths[] = {
    "/",
    "/index.html",
    "/favicon.ico",
    "/robots.txt",
    "/blog/",
    "/blog/2023/10/tuning-apache-workers.html",
    "/blog/2023/11/reading-access-logs.html",
    "/blog/tags/linux/",
    "/articles/dynamic-dns-with-dhcp/",
    "/projects/xdotool/",
    "/projects/xdotool/xdotool.xhtml",
    "/presentations/logstash-monitorama-2013/",
    "/presentations/logstash-monitorama-2013/images/kibana-search.png",
    "/presentations/logstash-monitorama-2013/css/print/paper.css",
    "/static/css/site.min.css",
    "/static/js/app.bundle.js",
    "/static/img/logo.png",
    "/images/jordan-80.png",
    "/images/web/2009/banner.png",
    "/search?q=apache+log+format",
    "/feed.xml",
    "/wp-login.php",
    "/wp-admin/admin-ajax.php",
    "/phpmyadmin/index.php",
    "/api/v1/items?page=2&sort=date",
    "/download/orvex-1.2.0.tar.gz",
    "/contact",
    "/about/",
};

constexpr std::string_view kSearchReferrers[] = {
    "https://www.google.com/",
    "https://www.google.com/search?q=apache+access+log+analysis",
    "https://www.bing.com/search?q=iptables+drop+ip",
    "https://www.baidu.com/s?wd=apache%E6%97%A5%E5%BF%97",
    "https://duckduckgo.com/",
    "https://news.ycombinator.com/item?id=38512345",
    "https://t.co/x4Fz9QkLmP",
    "https://www.reddit.com/r/sysadmin/comments/18abcd/log_tools/",
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 to year, month (1-12) and day.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    // Moves day 0 to 1 March of year 0. With years starting in March, the leap day is the last day
    // of a year and needs no special case. As an example, day 19675 becomes 739143.
    z += 719468;
    // An era is 400 years, or 146097 days, after which the calendar repeats. Subtracting 146096
    // first makes the division round down for negative days. The example gives era 5 and day 8658
    // within it.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Taking out the leap days leaves years of 365 days: (8658 - 5 + 0 - 0) / 365 = 23.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // The day within the March-based year, from 0: 8658 - (8395 + 5 - 0) = 258.
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each run of five from March on has 153 days. Here (5 * 258
    // + 2) / 153 = 8, which is November, and the next line gives 258 - 245 + 1 = 14.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February end the March-based year, so they belong to the next calendar year. The
    // example ends as 23 + 5 * 400 = 2023, with nothing added for November.
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: loggen LINES [SEED] > access.log\n");
        return 2;
    }
    // Text that is not a number reads as 0, which writes an empty log.
    const std::uint64_t lines = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    // The word is looked for only in the third place, so a seed has to be given before it.
    const bool wide = argc > 3 && std::string_view(argv[3]) == "wide";
    constexpr int kVariants = 5;
    // The variant texts of the wide log: the plain text, then four longer ones.
    auto pathVariant = [](std::string_view path, unsigned v) {
        std::string text(path);
        if (v > 0) {
            // A path that already has a query is extended with '&'. Variant 1 of "/contact" begins
            // "/contact?utm_source=newsletter-2020", while "/search?q=apache+log+format" goes on
            // with "&utm_source".
            text += path.find('?') == std::string_view::npos ? '?' : '&';
            text += "utm_source=newsletter-" + std::to_string(2019 + v) +
                    "&utm_medium=email&utm_campaign=winter-sale-v" + std::to_string(v);
        }
        return text;
    };
    auto agentVariant = [](std::string_view agent, unsigned v) {
        std::string text(agent);
        if (v > 0) {
            // For v = 2 this appends " (build 19.622; channel stable-2)".
            text += " (build " + std::to_string(17 + v) + "." + std::to_string(v * 311) +
                    "; channel stable-" + std::to_string(v) + ")";
        }
        return text;
    };
    // This one generator feeds every choice below, so adding, removing or moving a single draw
    // changes the rest of the log for a given seed.
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    // Clients: a Zipf(1) popularity over a pool sized so that about 50,000 distinct addresses
    // show up per million lines.
    const std::size_t clients = std::max<std::size_t>(16, static_cast<std::size_t>(lines * 0.053));
    std::vector<double> cumulative(clients);
    double total = 0;
    for (std::size_t k = 0; k < clients; ++k) {
        // The client of rank k + 1 weighs 1 / (k + 1), and running sums are kept: 1, 1.5, 1.83 and
        // so on. They rise steadily, which the binary search below depends on.
        total += 1.0 / static_cast<double>(k + 1);
        cumulative[k] = total;
    }
    std::discrete_distribution<std::size_t> agentPick(std::begin(kAgentWeights),
                                                      std::end(kAgentWeights));
    std::vector<std::string> addresses(clients);
    std::vector<std::uint8_t> homeAgent(clients);
    for (std::size_t k = 0; k < clients; ++k) {
        unsigned a;
        do {
            // The first number is 1 to 223, below the multicast range. Drawing again on 10, 127,
            // 172 and 192 keeps out private and loopback addresses, along with the public ones
            // that share those first numbers.
            a = 1 + static_cast<unsigned>(random() % 223);
        } while (a == 10 || a == 127 || a == 172 || a == 192);
        addresses[k] = std::to_string(a) + "." + std::to_string(random() % 256) + "." +
                       std::to_string(random() % 256) + "." + std::to_string(1 + random() % 254);
        homeAgent[k] = static_cast<std::uint8_t>(agentPick(random));
    }
    // Ranks are not in address order: shuffle which address is the busiest.
    std::shuffle(addresses.begin(), addresses.end(), random);

    // Lines are gathered here and written in blocks of about 4 MiB.
    std::string out;
    out.reserve(1 << 22);
    double clock = 1700000000.0;  // 2023-11-14, moving on about four lines per second
    char stamp[64];
    // No real second is -1, so the first line always formats its stamp.
    std::int64_t stampSecond = -1;
    for (std::uint64_t i = 0; i < lines; ++i) {
        // Scales the draw to the sum of all weights, then finds the first running sum that reaches
        // it. With 16 clients the total is about 3.38: a value of 1.2 lies between 1 and 1.5 and
        // picks index 1, and index 0 gets about 30% of the lines.
        const double u = unit(random) * total;
        const std::size_t k = static_cast<std::size_t>(
            std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin());
        // Keeps the index inside the pool even if the search were to return the end.
        const std::size_t client = std::min(k, clients - 1);

        // Gaps are exponentially distributed with a mean of 0.25 seconds; a draw of 0.5 gives
        // about 0.17. The draw is below 1, so the logarithm never gets zero, and time never runs
        // backwards.
        clock += -std::log(1.0 - unit(random)) * 0.25;
        const auto second = static_cast<std::int64_t>(clock);
        // Several lines usually fall into one second, so the stamp is formatted again only when
        // the second changes.
        if (second != stampSecond) {
            stampSecond = second;
            int year, month, day;
            civilFromDays(second / 86400, year, month, day);
            // Seconds since midnight, split up below: 80000 becomes 22:13:20.
            const int inDay = static_cast<int>(second % 86400);
            std::snprintf(stamp, sizeof stamp, "[%02d/%s/%04d:%02d:%02d:%02d +0000]", day,
                          kMonths[month - 1], year, inDay / 3600, inDay / 60 % 60, inDay % 60);
        }

        const double m = unit(random);
        const char* method = m < 0.90 ? "GET" : (m < 0.97 ? "POST" : "HEAD");
        std::string_view path = kPaths[random() % std::size(kPaths)];
        // Declared outside the block because path becomes a view into it and is read further down.
        std::string widePath;
        if (wide) {
            widePath = pathVariant(path, static_cast<unsigned>(random() % kVariants));
            path = widePath;
        }
        const double s = unit(random);
        // The limits are cumulative: 80% are 200, 8% are 304, 7% are 404, 3% are 301 and 2% are
        // 500.
        const int status =
            s < 0.80 ? 200 : (s < 0.88 ? 304 : (s < 0.95 ? 404 : (s < 0.98 ? 301 : 500)));
        // A 304 answer carries no body; other sizes run from 200 to 250199.
        const unsigned size = status == 304 ? 0 : static_cast<unsigned>(200 + random() % 250000);

        out += addresses[client];
        out += " - - ";
        out += stamp;
        out += " \"";
        out += method;
        out += ' ';
        out += path;
        out += " HTTP/1.1\" ";
        out += std::to_string(status);
        out += ' ';
        out += std::to_string(size);
        if (unit(random) >= 0.05) {  // combined format
            // One draw decides the referrer: 40% have none, 45% name a page of the site and 15%
            // come from the outside list.
            const double r = unit(random);
            out += " \"";
            if (r < 0.40) {
                out += '-';
            } else if (r < 0.85) {
                out += "https://www.orvex-example.org";
                const std::string_view page = kPaths[random() % std::size(kPaths)];
                if (wide) {
                    out += pathVariant(page, static_cast<unsigned>(random() % kVariants));
                } else {
                    out += page;
                }
            } else {
                out += kSearchReferrers[random() % std::size(kSearchReferrers)];
            }
            out += "\" \"";
            // One line in ten draws an agent afresh by weight, which may turn out to be the
            // client's usual one.
            const std::size_t agent = unit(random) < 0.9 ? homeAgent[client] : agentPick(random);
            if (wide) {
                // A client keeps its variant too, mostly.
                const auto v = static_cast<unsigned>(unit(random) < 0.9 ? client % kVariants
                                                                        : random() % kVariants);
                out += agentVariant(kAgents[agent], v);
            } else {
                out += kAgents[agent];
            }
            out += '"';
        }
        out += '\n';
        // Writing out within 1024 bytes of the reserved size leaves room for another line of that
        // length without the string growing; clear() keeps the memory for reuse.
        if (out.size() > (1 << 22) - 1024) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    // Writes what is left since the last full block, which for a short log is everything.
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The exit code is 1 if the last buffered bytes cannot be written out.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
