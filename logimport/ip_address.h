// Address texts of log clients: IPv6 in its textual forms, written back in one canonical
// form, so that two spellings of one address are one text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

using Ipv6Groups = std::array<std::uint16_t, 8>;

// Parses the textual forms of an IPv6 address: eight groups of 1 to 4 hexadecimal digits
// (either case) separated by ":", with at most one "::" standing for one or more groups of
// zeros, and optionally the last two groups written as a dotted IPv4 address (four decimal
// numbers 0 to 255 without leading zeros). Nothing else is accepted: no brackets, no zone
// ("%eth0"), no prefix length, no blanks.
std::optional<Ipv6Groups> parseIpv6(std::string_view text);

// True for ::ffff:a.b.c.d, an IPv4 address as a dual-stack server reports it.
bool isIpv4Mapped(const Ipv6Groups& groups);

// The canonical text: lower-case hexadecimal without leading zeros; the longest run of two
// or more zero groups (the first of equally long runs) written as "::". An IPv4-mapped
// address gives its IPv4 address "a.b.c.d".
std::string formatIpv6(const Ipv6Groups& groups);

// The canonical text (as formatIpv6) of an IPv6 address text, bare or in brackets, the
// bracketed form optionally followed by ":port" (1 to 5 digits). Appends it to `out` and
// returns true; returns false and leaves `out` alone for anything else.
bool canonicalIpv6(std::string_view text, std::string& out);

}  // namespace orvex
