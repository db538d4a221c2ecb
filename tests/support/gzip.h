// Test helper: bytes compressed as one gzip member, as gzip or logrotate writes them.
#pragma once

#include <string>
#include <string_view>

namespace orvex::test {

std::string gzipMember(std::string_view bytes, int level = 6);

}  // namespace orvex::test
