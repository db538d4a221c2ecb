// Arbitrary bytes as a database file, looked up with arbitrary address texts.
//
// Input layout: a first byte k, then k bytes of address texts separated by '\n', then the
// database file's bytes. Every lookup must end, read only inside the file's bytes and give
// the same text as a plain reading of the file: positioned reads of single bytes, no
// gathered index.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "geo/ip_location_db.h"
#include "text/encoding.h"

namespace {

// The file read byte by byte through one position, the way the lookup is described.
class PlainFile {
  public:
    explicit PlainFile(std::string_view bytes) : bytes_(bytes) {}

    void seek(std::int64_t position) { position_ = position; }
    // -1 when no byte can be read.
    int readByte() {
        if (position_ < 0 || position_ >= static_cast<std::int64_t>(bytes_.size())) {
            return -1;
        }
        return static_cast<unsigned char>(bytes_[static_cast<std::size_t>(position_++)]);
    }
    // Little-endian: the first byte is the lowest. A byte past the end counts as 0, so with only
    // 01 02 left read(4) gives 0x0201.
    std::uint32_t read(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const int b = readByte();
            value |= static_cast<std::uint32_t>(b < 0 ? 0 : b) << (8 * i);
        }
        return value;
    }
    // Stops just behind the terminating zero, which is where the area of an inline country begins.
    // A prefix that is itself a zero still steps over the string, but cutAtNul then leaves nothing
    // of it.
    std::string readString(std::string prefix) {
        for (int b = readByte(); b > 0; b = readByte()) {
            prefix.push_back(static_cast<char>(b));
        }
        return std::string(orvex::cutAtNul(prefix));
    }
    std::string readArea() {
        const int n = readByte();
        if (n <= 0) {
            return {};
        }
        // Both markers lead to a 3-byte offset of the text; any other byte is already the text's
        // first one and goes back in as the prefix.
        if (n == 1 || n == 2) {
            seek(read(3));
            return readString({});
        }
        return readString(std::string(1, static_cast<char>(n)));
    }

  private:
    std::string_view bytes_;
    std::int64_t position_ = 0;
};

std::string prefixOf(int b) {
    return b < 0 ? std::string() : std::string(1, static_cast<char>(b));
}

std::string plainLookup(std::string_view bytes, std::string_view address) {
    if (address.find(':') != std::string_view::npos) {
        return {};  // IPv6: the database has no location for it
    }
    PlainFile file(bytes);
    const auto first = static_cast<std::int32_t>(file.read(4));
    const auto last = static_cast<std::int32_t>(file.read(4));
    // With first 8 and last 22 this gives 2, so the index holds records 0 to 2. Subtracting as
    // double avoids the overflow a 32-bit difference could have.
    const auto lastRecord =
        static_cast<std::int32_t>((static_cast<double>(last) - static_cast<double>(first)) / 7.0);
    const std::int64_t n = orvex::ipToNumber(address);
    std::int64_t lo = 0;
    std::int64_t hi = lastRecord;
    // An address that no probed range holds falls back on the last record.
    std::int64_t found = last;
    while (lo <= hi) {
        // Rounds up, so between 0 and 1 record 1 is probed first. In a file with overlapping
        // ranges the order of probes decides which record is found.
        const std::int64_t mid = (lo + hi + 1) / 2;
        const std::int64_t pos = first + 7 * mid;
        file.seek(pos);
        if (n < std::int64_t{file.read(4)}) {
            hi = mid - 1;
            continue;
        }
        file.seek(file.read(3));
        if (n > std::int64_t{file.read(4)}) {
            lo = mid + 1;
            continue;
        }
        found = pos;
        break;
    }
    file.seek(found + 4);
    const std::int64_t r = file.read(3);
    file.seek(r + 4);
    const int b = file.readByte();
    std::string country;
    std::string area;
    // Country and area both lie at c. If a 2 stands there, the country is one more jump away and
    // the area follows the marker and its 3-byte offset, hence c + 4.
    if (b == 1) {
        const std::int64_t c = file.read(3);
        file.seek(c);
        const int b2 = file.readByte();
        if (b2 == 2) {
            file.seek(file.read(3));
            country = file.readString({});
            file.seek(c + 4);
        } else {
            country = file.readString(prefixOf(b2));
        }
        area = file.readArea();
    } else if (b == 2) {
        file.seek(file.read(3));
        country = file.readString({});
        // The end address, the marker and the country's offset lie before the area: 4 + 1 + 3 = 8.
        file.seek(r + 8);
        area = file.readArea();
    } else {
        country = file.readString(prefixOf(b));
        area = file.readArea();
    }
    static const std::string unknownIp = orvex::utf8ToGbk("未知IP");
    static const std::string coral = orvex::utf8ToGbk("珊瑚虫版IP数据库");
    static const std::string unknown = orvex::utf8ToGbk("未知");
    if (orvex::containsText(country, unknownIp) || orvex::containsText(country, coral)) {
        country = unknown;
        area.clear();
    }
    if (country == orvex::kPublisherPlaceholder) {
        country = unknown;
    }
    if (area == orvex::kPublisherPlaceholder) {
        area.clear();
    }
    return country + area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The mask undoes a signed char, so 0xC8 counts as 200. With 10 input bytes the limit makes
    // that 9, and the database file is empty.
    const std::size_t addressBytes = std::min<std::size_t>(input[0] & 0xFF, size - 1);
    const std::string_view addresses = input.substr(1, addressBytes);
    const std::string_view file = input.substr(1 + addressBytes);

    orvex::IpLocationDb db{std::filesystem::path{}};
    db.openFromBytes(std::string(file));
    const auto check = [&](std::string_view address) {
        if (db.lookup(address) != plainLookup(file, address)) {
            std::abort();
        }
    };
    for (std::string_view address :
         {"0.0.0.0", "1.2.3.4", "255.255.255.255", "256.0.0.0", "-1.0.0.0", "::1", "::102:304"}) {
        check(address);
    }
    std::size_t start = 0;
    // With <= the empty text after a final '\n' is looked up too, and an input without address
    // bytes still checks one empty address.
    while (start <= addresses.size()) {
        std::size_t end = addresses.find('\n', start);
        if (end == std::string_view::npos) {
            end = addresses.size();
        }
        const std::string_view address = addresses.substr(start, end - start);
        check(address);
        // The result is not compared; the two conversions only have to finish for whatever text
        // comes in.
        orvex::numberToIp(orvex::ipToNumber(address));
        start = end + 1;
    }
    return 0;
}
