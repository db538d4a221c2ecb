// The check that a chosen file is an access log: it must hold more than three IPv4-shaped
// texts before its first 0 byte, or more than three lines whose client field (see extractIp)
// is an IPv6 address. A gzip-compressed file is checked by its decompressed bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "logimport/pattern_matcher.h"

namespace orvex {

// True when the text holds more than three matches of the IPv4-shaped pattern, searched with
// `matcher` (which then holds that pattern), or more than three lines with an IPv6 client.
bool acceptLogText(PatternMatcher& matcher, std::string_view text);

// The same check over the bytes of a file (decompressed when it is gzip-compressed) before its
// first 0 byte, read in blocks and ended at the fourth match or line, so a large log is never
// held in memory whole. A file that cannot be opened or read counts as the empty text.
bool acceptLogFile(PatternMatcher& matcher, const std::filesystem::path& path);
// The same over an open file, from its current position on.
bool acceptLogFile(PatternMatcher& matcher, std::FILE* file);

// The blocks acceptLogFile reads: a small first one (a usual log is decided by its first
// lines), then larger ones.
inline constexpr std::size_t kFirstAcceptanceBlock = std::size_t{64} * 1024;
inline constexpr std::size_t kAcceptanceBlock = std::size_t{1} << 20;

}  // namespace orvex
