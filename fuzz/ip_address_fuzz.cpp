// Arbitrary bytes as an IPv6 address text: the parser must agree with the system's reader and
// the by-the-book canonical text, and the canonical text must read back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "logimport/ip_address.h"
#include "tests/logimport/field_reference.h"

namespace {

void fail(const char* what, std::string_view text, const std::string& got,
          const std::string& want) {
    std::fprintf(stderr, "%s for [%.*s]: got [%s] want [%s]\n", what, static_cast<int>(text.size()),
                 text.data(), got.c_str(), want.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // inet_pton reads up to a 0x00 byte; the parser sees every byte.
    const std::string want = text.find('\0') == std::string_view::npos
                                 ? orvex::test::referenceIpv6Field(std::string(text))
                                 : "";
    std::string got;
    const bool parsed = orvex::canonicalIpv6(text, got);
    if (got != want || parsed != !want.empty()) {
        fail("canonical text differs", text, got, want);
    }
    if (parsed) {
        const std::string_view bare =
            text.starts_with('[') ? text.substr(1, text.find(']') - 1) : text;
        const auto groups = orvex::parseIpv6(bare);
        if (!groups) {
            fail("parseIpv6 refuses", text, got, want);
        }
        std::string again;
        const std::string back = orvex::isIpv4Mapped(*groups) ? "::ffff:" + got : got;
        if (!orvex::canonicalIpv6(back, again) || again != got) {
            fail("canonical text does not read back", text, again, got);
        }
        std::string bracketed;
        if (!text.starts_with('[') &&
            (!orvex::canonicalIpv6("[" + std::string(text) + "]:443", bracketed) ||
             bracketed != got)) {
            fail("bracketed form differs", text, bracketed, got);
        }
    }
    return 0;
}
