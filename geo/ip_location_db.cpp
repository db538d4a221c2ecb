#include "geo/ip_location_db.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "text/encoding.h"

namespace orvex {

namespace {

// A database file as read at open, with its header values.
struct Image {
    std::string bytes;
    std::int32_t firstIndexOffset = 0;
    std::int32_t lastIndexOffset = 0;
    std::int32_t lastRecordIndex = 0;
};

// A read position over an image, standing for the file position of a reader of the file:
// reads move it past what they read, reads at or beyond the end (or before the start) yield
// no bytes and leave it where it is, and missing bytes count as zero bytes.
class Cursor {
  public:
    explicit Cursor(const std::string& bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
          size_(static_cast<std::int64_t>(bytes.size())) {}

    void seek(std::int64_t position) { position_ = position; }

    std::optional<unsigned char> readByte() {
        if (position_ < 0 || position_ >= size_) {
            return std::nullopt;
        }
        return data_[position_++];
    }

    std::uint32_t readUInt32() { return readLittleEndian(4); }

    std::uint32_t readOffset24() { return readLittleEndian(3); }

    // Bytes up to a zero byte (which is passed over) or the end of the image, appended to
    // `prefix`; the result ends at its first zero byte.
    Text readString(Text prefix) {
        if (position_ >= 0 && position_ < size_) {
            const unsigned char* from = data_ + position_;
            const std::size_t left = static_cast<std::size_t>(size_ - position_);
            const void* zero = std::memchr(from, 0, left);
            const std::size_t length =
                zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - from)
                     : left;
            prefix.append(reinterpret_cast<const char*>(from), length);
            position_ += static_cast<std::int64_t>(zero ? length + 1 : length);
        }
        const std::size_t nul = prefix.find('\0');
        if (nul != Text::npos) {
            prefix.resize(nul);
        }
        return prefix;
    }

    // An area part: 0 is no area, 1 and 2 redirect once to the area string, any other first
    // byte starts the string itself.
    Text readArea() {
        const std::optional<unsigned char> first = readByte();
        const unsigned value = first.value_or(0);
        if (value == 0) {
            return {};
        }
        if (value == 1 || value == 2) {
            seek(readOffset24());
            return readString({});
        }
        return readString(Text(1, static_cast<char>(value)));
    }

  private:
    std::uint32_t readLittleEndian(int count) {
        std::uint32_t value = 0;
        if (position_ >= 0 && position_ <= size_ - count) {
            for (int i = 0; i < count; ++i) {
                value |= static_cast<std::uint32_t>(data_[position_ + i]) << (8 * i);
            }
            position_ += count;
            return value;
        }
        for (int i = 0; i < count; ++i) {
            const std::optional<unsigned char> byte = readByte();
            if (!byte) {
                break;
            }
            value |= static_cast<std::uint32_t>(*byte) << (8 * i);
        }
        return value;
    }

    const unsigned char* data_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

Text prefixOf(std::optional<unsigned char> byte) {
    return byte ? Text(1, static_cast<char>(*byte)) : Text();
}

struct SpecialTexts {
    Text unknownIp = utf8ToGbk("未知IP");
    Text coralDatabase = utf8ToGbk("珊瑚虫版IP数据库");
    Text unknown = utf8ToGbk("未知");
};

const SpecialTexts& specialTexts() {
    static const SpecialTexts texts;
    return texts;
}

std::shared_ptr<const Image> makeImage(std::string bytes) {
    auto image = std::make_shared<Image>();
    if (bytes.size() > kMaxDatabaseBytes) {
        bytes.resize(kMaxDatabaseBytes);
    }
    image->bytes = std::move(bytes);
    Cursor cursor(image->bytes);
    // The header values are signed fields; larger unsigned values wrap to negative ones.
    image->firstIndexOffset = static_cast<std::int32_t>(cursor.readUInt32());
    image->lastIndexOffset = static_cast<std::int32_t>(cursor.readUInt32());
    const double records = (static_cast<double>(image->lastIndexOffset) -
                            static_cast<double>(image->firstIndexOffset)) /
                           7.0;
    image->lastRecordIndex = static_cast<std::int32_t>(records);  // truncated toward zero
    return image;
}

// The file's bytes, at most kMaxDatabaseBytes of them; nullopt when it is not a regular file
// or cannot be opened. A read error ends the content where it happened.
std::optional<std::string> readDatabaseFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error) {
        bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxDatabaseBytes)));
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    while (bytes.size() < kMaxDatabaseBytes) {
        const std::size_t old = bytes.size();
        const std::size_t want = std::min(kChunk, kMaxDatabaseBytes - old);
        bytes.resize(old + want);
        in.read(bytes.data() + old, static_cast<std::streamsize>(want));
        const std::size_t got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
        bytes.resize(old + got);
        if (got < want) {
            break;
        }
    }
    return bytes;
}

Text lookupIn(const Image& image, std::string_view address) {
    Cursor cursor(image.bytes);
    const std::int64_t n = ipToNumber(address);

    // Binary search over the index, probing the upper of two middle records. The number is
    // compared as a signed 64-bit value with unsigned 32-bit start and end addresses.
    std::int64_t lo = 0;
    std::int64_t hi = image.lastRecordIndex;
    std::int64_t found = image.lastIndexOffset;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi + 1) / 2;
        const std::int64_t pos = image.firstIndexOffset + 7 * mid;
        cursor.seek(pos);
        const std::int64_t start = cursor.readUInt32();
        if (n < start) {
            hi = mid - 1;
            continue;
        }
        cursor.seek(cursor.readOffset24());
        const std::int64_t end = cursor.readUInt32();
        if (n > end) {
            lo = mid + 1;
            continue;
        }
        found = pos;
        break;
    }

    cursor.seek(found + 4);
    const std::int64_t record = cursor.readOffset24();
    cursor.seek(record + 4);
    const std::optional<unsigned char> mode = cursor.readByte();
    Text country;
    Text area;
    if (mode == 1) {
        const std::int64_t target = cursor.readOffset24();
        cursor.seek(target);
        const std::optional<unsigned char> secondMode = cursor.readByte();
        if (secondMode == 2) {
            cursor.seek(cursor.readOffset24());
            country = cursor.readString({});
            cursor.seek(target + 4);
        } else {
            country = cursor.readString(prefixOf(secondMode));
        }
        area = cursor.readArea();
    } else if (mode == 2) {
        cursor.seek(cursor.readOffset24());
        country = cursor.readString({});
        cursor.seek(record + 8);
        area = cursor.readArea();
    } else {
        country = cursor.readString(prefixOf(mode));
        area = cursor.readArea();
    }

    const SpecialTexts& texts = specialTexts();
    if (containsText(country, texts.unknownIp) || containsText(country, texts.coralDatabase)) {
        country = texts.unknown;
        area.clear();
    }
    if (country == kPublisherPlaceholder) {
        country = texts.unknown;
    }
    if (area == kPublisherPlaceholder) {
        area.clear();
    }
    return country + area;
}

// One part of an address as a decimal number: leading blanks (ASCII or full-width spaces)
// skipped, an optional sign, then ASCII digits up to the first other byte. No digits: 0.
double partValue(std::string_view part) {
    std::size_t i = 0;
    for (;;) {
        if (i < part.size() && part[i] == ' ') {
            ++i;
        } else if (part.substr(i, kFullWidthSpace.size()) == kFullWidthSpace) {
            i += kFullWidthSpace.size();
        } else {
            break;
        }
    }
    const std::size_t numberStart = i;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
        ++i;
    }
    const std::size_t digitsStart = i;
    while (i < part.size() && part[i] >= '0' && part[i] <= '9') {
        ++i;
    }
    if (i == digitsStart) {
        return 0.0;
    }
    const bool negative = part[numberStart] == '-';
    double value = 0.0;
    const auto result = std::from_chars(part.data() + digitsStart, part.data() + i, value);
    if (result.ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

}  // namespace

struct IpLocationDb::Impl {
    std::filesystem::path programDir;
    // The open database; empty while none is open. Lookups take their own reference, so a
    // close or a reopen never pulls the image from under a running lookup.
    std::atomic<std::shared_ptr<const Image>> image;
    // Serialises opening and closing; a lookup on an open database never takes it.
    std::mutex openMutex;

    bool openLocked(const std::filesystem::path& path) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        if (!std::filesystem::exists(status)) {
            return false;
        }
        std::optional<std::string> bytes = readDatabaseFile(path);
        std::shared_ptr<const Image> opened = bytes ? makeImage(std::move(*bytes)) : nullptr;
        const bool ok = opened != nullptr;
        image.store(std::move(opened), std::memory_order_release);
        return ok;
    }
};

IpLocationDb::IpLocationDb(std::filesystem::path programDir) : impl_(std::make_unique<Impl>()) {
    impl_->programDir = std::move(programDir);
}

IpLocationDb::~IpLocationDb() {
    close();
}

bool IpLocationDb::open(const std::filesystem::path& path) {
    std::lock_guard lock(impl_->openMutex);
    return impl_->openLocked(path);
}

bool IpLocationDb::openFromBytes(std::string bytes) {
    std::lock_guard lock(impl_->openMutex);
    impl_->image.store(makeImage(std::move(bytes)), std::memory_order_release);
    return true;
}

Text IpLocationDb::lookup(std::string_view address) {
    std::shared_ptr<const Image> image = impl_->image.load(std::memory_order_acquire);
    if (!image) {
        std::lock_guard lock(impl_->openMutex);
        image = impl_->image.load(std::memory_order_acquire);
        if (!image) {
            if (!impl_->openLocked(impl_->programDir / "QQWry.dat")) {
                impl_->openLocked(impl_->programDir / "CoralWry.dat");
            }
            image = impl_->image.load(std::memory_order_acquire);
        }
        if (!image) {
            return {};
        }
    }
    return lookupIn(*image, address);
}

void IpLocationDb::close() {
    std::lock_guard lock(impl_->openMutex);
    impl_->image.store(nullptr, std::memory_order_release);
}

bool IpLocationDb::isOpen() const {
    return impl_->image.load(std::memory_order_acquire) != nullptr;
}

std::int64_t ipToNumber(std::string_view address) {
    const std::vector<Text> parts = splitText(cutAtNul(address), ".");
    if (parts.size() != 4) {
        return 0;
    }
    const double p1 = partValue(parts[0]);
    const double p2 = partValue(parts[1]);
    const double p3 = partValue(parts[2]);
    const double p4 = partValue(parts[3]);
    const double sum = p4 + p3 * 256.0 + p2 * 65536.0 + p1 * 16777216.0;
    // Truncated toward zero; values outside the 64-bit range are held at its ends.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(sum)) {
        return 0;
    }
    if (sum >= kTwoTo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (sum < -kTwoTo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(sum);
}

Text numberToIp(std::int64_t number) {
    const std::uint64_t bits = static_cast<std::uint64_t>(number);
    const std::uint64_t magnitude = number < 0 ? std::uint64_t{0} - bits : bits;
    if (magnitude > 4294967295u) {
        return "255.255.255.255";
    }
    Text text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) {
            text.push_back('.');
        }
        text += integerToText(static_cast<std::int64_t>((bits >> shift) & 0xFF));
    }
    return text;
}

}  // namespace orvex
