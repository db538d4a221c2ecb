#include "logimport/pattern_matcher.h"

namespace orvex {

// Placeholder until the matcher lands.
struct PatternMatcher::Compiled {};
PatternMatcher::PatternMatcher() = default;
PatternMatcher::~PatternMatcher() = default;
bool PatternMatcher::setPattern(std::string_view) { return false; }
std::vector<Text> PatternMatcher::findAll(std::string_view, std::size_t) const { return {}; }
bool PatternMatcher::holdsPattern() const { return false; }

}  // namespace orvex
