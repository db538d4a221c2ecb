#include "geo/online_lookup.h"

namespace orvex {

// Placeholder until the online lookup lands.
Text queryOnlineLocation(std::string_view, std::string_view, std::stop_token) { return {}; }
std::string fetchUrlBytes(const std::string&, std::stop_token) { return {}; }
Text cutLocationFromPage(std::string_view, std::string_view) { return {}; }

}  // namespace orvex
