// The local IP-range location database (QQWry.dat, else CoralWry.dat, in the program folder).
// The file is opened at the first lookup and kept until the object is destroyed. While none
// could be opened, lookups try both files again at most about once per second, and soon after
// the program folder changed (a database put in place is picked up within a fraction of a
// second). Only regular files are read. Lookups are safe from several threads at once.
//
// Opening reads the file into memory once (see kMaxDatabaseBytes); lookups then read that
// image through bounds-checked accessors, so they share no file position and take no lock.
// A change to the file on disk after it was opened is not noticed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "text/gbk_text.h"

namespace orvex {

// What the database uses where a country or an area is empty: a blank and the publisher's
// domain.
inline constexpr std::string_view kPublisherPlaceholder = " CZ88.NET";

// How much of a database file is read. The real file is about 10 MiB; reading stops here so
// that a huge or endless file cannot exhaust memory. Bytes beyond it read as missing (zero),
// like bytes beyond the end of a short file.
inline constexpr std::size_t kMaxDatabaseBytes = std::size_t{256} << 20;

class IpLocationDb {
  public:
    explicit IpLocationDb(std::filesystem::path programDir);
    ~IpLocationDb();
    IpLocationDb(const IpLocationDb&) = delete;
    IpLocationDb& operator=(const IpLocationDb&) = delete;

    // Opens the database file at `path`. False, with nothing changed, when no file-system
    // entry of that name exists; otherwise the earlier database is given up and the result
    // tells whether the new one could be opened.
    bool open(const std::filesystem::path& path);
    // Uses `bytes` as the content of a database file (for tests and fuzzing); always true.
    bool openFromBytes(std::string bytes);
    Text lookup(std::string_view address);  // country followed by area; empty without a file
    void close();  // the next lookup tries the program folder's files at once
    bool isOpen() const;

    // How many times lookups have tried to open the program folder's files.
    std::uint64_t openTries() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The dotted address as a number (a.b.c.d is a*16777216 + b*65536 + c*256 + d); 0 when the
// text is not four dot-separated parts. Parts above 255 or below 0 are not rejected.
std::int64_t ipToNumber(std::string_view address);
// The dotted form of the low four bytes of `number`; "255.255.255.255" when its magnitude is
// above 4294967295.
Text numberToIp(std::int64_t number);

}  // namespace orvex
