// Placeholder until the pattern matcher and the extractors land.
#include "logimport/field_extraction.h"
#include "logimport/pattern_matcher.h"

namespace orvex {

// Inert definitions: no pattern is ever accepted, so holdsPattern stays false and findAll gives an
// empty list, and each extractor gives an empty text. pattern_matcher.cpp defines the same
// PatternMatcher members, so a program can link only one of the two.
struct PatternMatcher::Compiled {};
PatternMatcher::PatternMatcher() = default;
PatternMatcher::~PatternMatcher() = default;
bool PatternMatcher::setPattern(std::string_view) { return false; }
std::vector<Text> PatternMatcher::findAll(std::string_view, std::size_t) const { return {}; }
bool PatternMatcher::holdsPattern() const { return false; }

Text extractIp(std::string_view) { return {}; }
Text extractMethod(std::string_view) { return {}; }
Text extractTime(std::string_view) { return {}; }
Text extractUrl(std::string_view) { return {}; }
Text extractUserAgent(std::string_view) { return {}; }
// Overwrites the whole struct, so a reused LineFields keeps nothing from an earlier line.
void extractFields(std::string_view, LineFields& fields) { fields = LineFields{}; }

}  // namespace orvex
