// Placeholder until the database reader and the online lookup land.
#include "geo/ip_location_db.h"
#include "geo/online_lookup.h"

namespace orvex {

// Answers every lookup as if nothing were found, without reading a file or sending a request: the
// texts are empty, the flags false and the number 0, whatever the arguments.
struct IpLocationDb::Impl {};
IpLocationDb::IpLocationDb(std::filesystem::path) {}
// Impl has to be complete here, because destroying the unique_ptr deletes one.
IpLocationDb::~IpLocationDb() = default;
bool IpLocationDb::open(const std::filesystem::path&) { return false; }
Text IpLocationDb::lookup(std::string_view) { return {}; }
void IpLocationDb::close() {}
bool IpLocationDb::isOpen() const { return false; }
std::int64_t ipToNumber(std::string_view) { return 0; }
Text numberToIp(std::int64_t) { return {}; }

Text queryOnlineLocation(std::string_view, std::string_view, std::stop_token) { return {}; }
std::string fetchUrlBytes(const std::string&, std::stop_token) { return {}; }
Text cutLocationFromPage(std::string_view, std::string_view) { return {}; }

}  // namespace orvex
