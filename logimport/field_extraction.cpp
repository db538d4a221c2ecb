#include "logimport/field_extraction.h"

namespace orvex {

// Placeholder until the extractors land.
Text extractIp(std::string_view) { return {}; }
Text extractMethod(std::string_view) { return {}; }
Text extractTime(std::string_view) { return {}; }
Text extractUrl(std::string_view) { return {}; }
Text extractUserAgent(std::string_view) { return {}; }
void extractFields(std::string_view, LineFields& fields) { fields = LineFields{}; }

}  // namespace orvex
