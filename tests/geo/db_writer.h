// Builds small IP location database files for tests: the 8-byte header, then the location
// records and strings in the order they are put, then the index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::test {

std::string le32(std::uint32_t value);
std::string le24(std::uint32_t value);
// a.b.c.d as a number.
constexpr std::uint32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

class DbWriter {
  public:
    // Appends raw bytes after what was put before; gives their file offset.
    std::uint32_t put(std::string_view bytes);
    // A string with its terminating zero byte.
    std::uint32_t putString(std::string_view text);
    // A location record: the end address followed by the raw country part.
    std::uint32_t putRecord(std::uint32_t end, std::string_view countryPart);
    // A record holding the country and the area strings directly.
    std::uint32_t putPlain(std::uint32_t end, std::string_view country, std::string_view area);

    // Index records, written in the order they are added.
    void addIndex(std::uint32_t start, std::uint32_t record);
    // A range with a plain record.
    void addRange(std::uint32_t start, std::uint32_t end, std::string_view country,
                  std::string_view area);

    // The offset the first index record will have.
    std::uint32_t indexOffset() const;
    std::string build() const;

  private:
    std::string body_;
    std::vector<std::string> index_;
};

}  // namespace orvex::test
