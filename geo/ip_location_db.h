// The local IP-range location database (QQWry.dat, else CoralWry.dat, in the program folder).
// The file is opened at the first lookup and kept until the object is destroyed; a lookup
// while none could be opened tries both files again. Lookups are safe from several threads
// at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "text/gbk_text.h"

namespace orvex {

// What the database uses where a country or an area is empty: a blank and the publisher's
// domain.
inline constexpr std::string_view kPublisherPlaceholder = " CZ88.NET";

class IpLocationDb {
public:
    explicit IpLocationDb(std::filesystem::path programDir);
    ~IpLocationDb();
    IpLocationDb(const IpLocationDb&) = delete;
    IpLocationDb& operator=(const IpLocationDb&) = delete;

    bool open(const std::filesystem::path& path);
    Text lookup(std::string_view address);  // country followed by area; empty without a file
    void close();
    bool isOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::int64_t ipToNumber(std::string_view address);
Text numberToIp(std::int64_t number);

}  // namespace orvex
