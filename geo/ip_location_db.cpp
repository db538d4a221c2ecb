#include "geo/ip_location_db.h"

namespace orvex {

// Placeholder until the database reader lands.
struct IpLocationDb::Impl {};
IpLocationDb::IpLocationDb(std::filesystem::path) {}
IpLocationDb::~IpLocationDb() = default;
bool IpLocationDb::open(const std::filesystem::path&) { return false; }
Text IpLocationDb::lookup(std::string_view) { return {}; }
void IpLocationDb::close() {}
bool IpLocationDb::isOpen() const { return false; }
std::int64_t ipToNumber(std::string_view) { return 0; }
Text numberToIp(std::int64_t) { return {}; }

}  // namespace orvex
