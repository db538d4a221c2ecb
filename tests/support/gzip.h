// Test helper: bytes compressed as one gzip member, as gzip or logrotate writes them.
#pragma once

#include <string>
#include <string_view>

namespace orvex::test {

std::string gzipMember(std::string_view bytes, int level = 6);
// The same with every optional field of the member's header: a file name (as gzip writes for
// a file it compresses), a comment, extra bytes and the header's own checksum.
std::string gzipMemberWithHeaderFields(std::string_view bytes);

}  // namespace orvex::test
