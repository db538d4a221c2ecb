#include "geo/ip_location_db.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "text/block_memory.h"
#include "text/encoding.h"
#include "text/line_reader.h"

namespace orvex {

namespace {

// The most index records whose addresses are gathered at open (the real file has about
// 550,000); a larger index is always searched in the file's bytes.
constexpr std::int64_t kMaxOrderedRecords = std::int64_t{8} << 20;

// Index records per block of the ordered index's block table.
constexpr std::size_t kBlockRecords = 16;

// The start addresses of an index whose records lie wholly inside the file, whose start
// addresses ascend and whose ranges neither overlap nor run backwards, as every real
// database's do. In such an index at most one range holds a number, and the binary search in
// lookupIn finds exactly that one (when the number lies below a probed start, so do all later
// starts; when it lies above a probed end, so do all earlier ends). So any search for the
// last start at or below the number gives the same record; this one reads a small block
// table that stays in the processor's cache, then at most one block of starts in the file's
// bytes (which are held anyway, so the index costs a sixteenth of a copy of the starts).
struct OrderedIndex {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    const unsigned char* records = nullptr;  // the first index record, in the image's bytes
    std::size_t count = 0;
    std::vector<std::uint32_t> blockStarts;  // the starts of records 0, 16, 32, ...

    std::uint32_t startOf(std::size_t i) const {
        const unsigned char* record = records + 7 * i;
        return static_cast<std::uint32_t>(record[0]) | static_cast<std::uint32_t>(record[1]) << 8 |
               static_cast<std::uint32_t>(record[2]) << 16 |
               static_cast<std::uint32_t>(record[3]) << 24;
    }

    // The index record with the last start at or below `n`, or kNone.
    std::size_t find(std::int64_t n) const {
        if (n < 0 || n > std::int64_t{0xFFFFFFFF}) {
            return kNone;
        }
        const auto value = static_cast<std::uint32_t>(n);
        const auto block = std::upper_bound(blockStarts.begin(), blockStarts.end(), value);
        if (block == blockStarts.begin()) {
            return kNone;  // below the first start
        }
        const std::size_t from =
            static_cast<std::size_t>(block - blockStarts.begin() - 1) * kBlockRecords;
        const std::size_t to = std::min(from + kBlockRecords, count);
        std::size_t record = from;  // its start is at or below the value
        while (record + 1 < to && startOf(record + 1) <= value) {
            ++record;
        }
        return record;
    }
};

// A database file's bytes, held in one block: a file of some megabytes is read straight into
// memory that is neither cleared first nor faulted in page by page (see block_memory.h).
class ImageBytes {
  public:
    ImageBytes() = default;
    explicit ImageBytes(std::size_t capacity) : block_(std::max<std::size_t>(capacity, 1)) {}
    explicit ImageBytes(std::string_view bytes) : ImageBytes(bytes.size()) {
        std::memcpy(block_.get(), bytes.data(), bytes.size());
        size_ = bytes.size();
    }

    char* data() { return block_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return block_.size(); }
    void setSize(std::size_t size) { size_ = size; }
    std::string_view view() const { return {block_.get(), size_}; }

    // Room for at least `capacity` bytes, the bytes held so far kept.
    void reserve(std::size_t capacity) {
        if (capacity > block_.size()) {
            BlockArray<char> bigger(capacity);
            std::memcpy(bigger.get(), block_.get(), size_);
            block_ = std::move(bigger);
        }
    }

  private:
    BlockArray<char> block_;
    std::size_t size_ = 0;
};

// A database file as read at open, with its header values.
struct Image {
    ImageBytes bytes;
    std::int32_t firstIndexOffset = 0;
    std::int32_t lastIndexOffset = 0;
    std::int32_t lastRecordIndex = 0;
    std::optional<OrderedIndex> ordered;  // when the index is ordered, see above
};

// The little-endian number in the `count` (at most 4) bytes at `at`.
// Put together from the bytes, which the compiler makes into as few loads as the count
// allows. A copy of three bytes into a 32-bit number would be stored in two parts and read
// back whole, a load that waits until both stores have reached the cache.
inline std::uint32_t littleEndianAt(const unsigned char* at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    }
    return value;
}

// A read position over an image, standing for the file position of a reader of the file:
// reads move it past what they read, reads at or beyond the end (or before the start) yield
// no bytes and leave it where it is, and missing bytes count as zero bytes.
class Cursor {
  public:
    explicit Cursor(std::string_view bytes)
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

    // A string with an empty prefix: the bytes from the position up to a zero byte (which is
    // passed over) or the end of the image.
    std::string_view readString() {
        if (position_ < 0 || position_ >= size_) {
            return {};
        }
        const unsigned char* from = data_ + position_;
        const std::size_t left = static_cast<std::size_t>(size_ - position_);
        const void* zero = std::memchr(from, 0, left);
        const std::size_t length =
            zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - from) : left;
        position_ += static_cast<std::int64_t>(zero ? length + 1 : length);
        return {reinterpret_cast<const char*>(from), length};
    }

    // A string whose prefix is the byte `prefix` just read: the prefix followed by the bytes
    // read on as above, ending at its first zero byte. The prefix lies right before those
    // bytes, so the string is a run of the image. No prefix byte (nothing could be read)
    // is the empty prefix.
    std::string_view readString(std::optional<unsigned char> prefix) {
        if (!prefix) {
            return readString();
        }
        const char* start = reinterpret_cast<const char*>(data_ + position_ - 1);
        const std::string_view rest = readString();
        return *prefix == 0 ? std::string_view{} : std::string_view{start, rest.size() + 1};
    }

    // An area part: 0 is no area, 1 and 2 redirect once to the area string, any other first
    // byte starts the string itself.
    std::string_view readArea() {
        const std::optional<unsigned char> first = readByte();
        const unsigned value = first.value_or(0);
        if (value == 0) {
            return {};
        }
        if (value == 1 || value == 2) {
            seek(readOffset24());
            return readString();
        }
        return readString(first);
    }

  private:
    std::uint32_t readLittleEndian(int count) {
        std::uint32_t value = 0;
        if (position_ >= 0 && position_ <= size_ - count) {
            value = littleEndianAt(data_ + position_, count);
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

struct SpecialTexts {
    Text unknownIp = utf8ToGbk("未知IP");
    Text coralDatabase = utf8ToGbk("珊瑚虫版IP数据库");
    Text unknown = utf8ToGbk("未知");
};

const SpecialTexts& specialTexts() {
    static const SpecialTexts texts;
    return texts;
}

std::shared_ptr<const Image> makeImage(ImageBytes bytes) {
    auto image = std::make_shared<Image>();
    bytes.setSize(std::min(bytes.size(), kMaxDatabaseBytes));
    image->bytes = std::move(bytes);
    Cursor cursor(image->bytes.view());
    // The header values are signed fields; larger unsigned values wrap to negative ones.
    image->firstIndexOffset = static_cast<std::int32_t>(cursor.readUInt32());
    image->lastIndexOffset = static_cast<std::int32_t>(cursor.readUInt32());
    const double records = (static_cast<double>(image->lastIndexOffset) -
                            static_cast<double>(image->firstIndexOffset)) /
                           7.0;
    image->lastRecordIndex = static_cast<std::int32_t>(records);  // truncated toward zero

    // Check the index's order, reading it as the search reads it, and note every sixteenth
    // start for the block table.
    const std::int64_t first = image->firstIndexOffset;
    const std::int64_t count = std::int64_t{image->lastRecordIndex} + 1;
    if (first >= 0 && count >= 1 && count <= kMaxOrderedRecords &&
        first + 7 * count <= static_cast<std::int64_t>(image->bytes.size())) {
        OrderedIndex index;
        const auto* data = reinterpret_cast<const unsigned char*>(image->bytes.view().data());
        index.records = data + first;
        index.count = static_cast<std::size_t>(count);
        index.blockStarts.reserve(index.count / kBlockRecords + 1);
        bool ordered = true;
        std::uint32_t previousEnd = 0;
        // Every index entry lies within the image (checked above), so it is read straight; a
        // record's end address is too unless it runs past the image's end (then as the search
        // reads it). The whole index is read at every open, before the first lookup.
        const std::int64_t size = static_cast<std::int64_t>(image->bytes.size());
        for (std::int64_t i = 0; ordered && i < count; ++i) {
            const unsigned char* entry = data + first + 7 * i;
            const std::uint32_t start = littleEndianAt(entry, 4);
            const std::int64_t record = littleEndianAt(entry + 4, 3);
            std::uint32_t end;
            if (record + 4 <= size) {
                end = littleEndianAt(data + record, 4);
            } else {
                cursor.seek(record);
                end = cursor.readUInt32();
            }
            ordered = start <= end && (i == 0 || previousEnd < start);
            previousEnd = end;
            if (static_cast<std::size_t>(i) % kBlockRecords == 0) {
                index.blockStarts.push_back(start);
            }
        }
        if (ordered) {
            image->ordered = std::move(index);
        }
    }
    return image;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file's bytes, at most kMaxDatabaseBytes of them; nullopt when it is not a regular file
// or cannot be opened (a FIFO or a device is never opened in a way that could wait). A read
// error ends the content where it happened.
std::optional<ImageBytes> readDatabaseFile(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(openFileForReading(path));
    if (!file) {
        return std::nullopt;
    }
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const std::int64_t size = openFileLength(file.get());
    // One byte more than the file, so that the read that finds its end fits as well.
    ImageBytes bytes(
        size >= 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(size) + 1, kMaxDatabaseBytes)
                  : kChunk);
    while (bytes.size() < kMaxDatabaseBytes) {
        const std::size_t old = bytes.size();
        if (bytes.capacity() == old) {  // the file grew while it was read
            bytes.reserve(std::min(kMaxDatabaseBytes, old + std::max(old / 2, kChunk)));
        }
        const std::size_t want =
            std::min({kChunk, bytes.capacity() - old, kMaxDatabaseBytes - old});
        const std::size_t got = std::fread(bytes.data() + old, 1, want, file.get());
        bytes.setSize(old + got);
        if (got < want) {
            break;
        }
    }
    return bytes;
}

Text lookupIn(const Image& image, std::string_view address) {
    if (address.find(':') != std::string_view::npos) {
        return {};  // an IPv6 address: the database has IPv4 ranges only
    }
    Cursor cursor(image.bytes.view());
    const std::int64_t n = ipToNumber(address);

    std::int64_t record = 0;                     // offset of the location record
    std::int64_t found = image.lastIndexOffset;  // when no range holds the number
    bool inRange = false;
    if (image.ordered) {
        // The record the search below would find (see OrderedIndex).
        const std::size_t i = image.ordered->find(n);
        if (i != OrderedIndex::kNone) {
            cursor.seek(image.firstIndexOffset + 7 * static_cast<std::int64_t>(i) + 4);
            record = cursor.readOffset24();
            cursor.seek(record);
            inRange = n <= cursor.readUInt32();
        }
    } else {
        // Binary search over the index, probing the upper of two middle records. The number
        // is compared as a signed 64-bit value with unsigned 32-bit start and end addresses.
        std::int64_t lo = 0;
        std::int64_t hi = image.lastRecordIndex;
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
    }
    if (!inRange) {
        cursor.seek(found + 4);
        record = cursor.readOffset24();
    }
    cursor.seek(record + 4);
    const std::optional<unsigned char> mode = cursor.readByte();
    std::string_view country;
    std::string_view area;
    if (mode == 1) {
        const std::int64_t target = cursor.readOffset24();
        cursor.seek(target);
        const std::optional<unsigned char> secondMode = cursor.readByte();
        if (secondMode == 2) {
            cursor.seek(cursor.readOffset24());
            country = cursor.readString();
            cursor.seek(target + 4);
        } else {
            country = cursor.readString(secondMode);
        }
        area = cursor.readArea();
    } else if (mode == 2) {
        cursor.seek(cursor.readOffset24());
        country = cursor.readString();
        cursor.seek(record + 8);
        area = cursor.readArea();
    } else {
        country = cursor.readString(mode);
        area = cursor.readArea();
    }

    const SpecialTexts& texts = specialTexts();
    if (containsText(country, texts.unknownIp) || containsText(country, texts.coralDatabase)) {
        return texts.unknown;
    }
    Text location;
    location.reserve(country.size() + area.size() + texts.unknown.size());
    location.append(country == kPublisherPlaceholder ? std::string_view(texts.unknown) : country);
    if (area != kPublisherPlaceholder) {
        location.append(area);
    }
    return location;
}

// One part of an address as a decimal number: leading blanks (ASCII or full-width spaces)
// skipped, an optional sign, then ASCII digits up to the first other byte. No digits: 0.
double partValue(std::string_view part) {
    const std::size_t size = part.size();
    std::size_t i = 0;
    while (i < size) {
        if (part[i] == ' ') {
            ++i;
        } else if (part[i] == kFullWidthSpace[0] && i + 1 < size &&
                   part[i + 1] == kFullWidthSpace[1]) {
            i += 2;
        } else {
            break;
        }
    }
    const std::size_t numberStart = i;
    if (i < size && (part[i] == '+' || part[i] == '-')) {
        ++i;
    }
    const std::size_t digitsStart = i;
    while (i < size && part[i] >= '0' && part[i] <= '9') {
        ++i;
    }
    if (i == digitsStart) {
        return 0.0;
    }
    const bool negative = part[numberStart] == '-';
    double value = 0.0;
    if (i - digitsStart <= 18) {  // exact in 64 bits; the conversion rounds like from_chars
        std::uint64_t digits = 0;
        for (std::size_t k = digitsStart; k < i; ++k) {
            digits = digits * 10 + static_cast<std::uint64_t>(part[k] - '0');
        }
        value = static_cast<double>(digits);
        return negative ? -value : value;
    }
    const auto result = std::from_chars(part.data() + digitsStart, part.data() + i, value);
    if (result.ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

// Every image published by any reader object gets a number never used before.
std::atomic<std::uint64_t> nextGeneration{1};

// The image a thread used last, with its number: while the reader's current number is the
// same, the thread uses it without touching anything shared with other threads (taking a
// reference to a shared image on every lookup makes all threads write to one place). The
// reader keeps every image it published until it goes, so the pointer stays valid while the
// number is current. Nothing here needs destroying when the thread ends: thread-local
// destructors are not run reliably on every platform's thread library.
struct ThreadImageCache {
    std::uint64_t generation = 0;
    const Image* image = nullptr;
};
thread_local ThreadImageCache threadImage;

// While no database is open, a lookup tries to open the files again at most once per
// kRetryInterval, and sooner when the program folder has changed since the last try (a file
// put in place, renamed or removed); the folder is looked at at most once per
// kFolderCheckInterval. So a missing database costs a lookup one clock reading, not two
// failed opens, and a database put in place while the program runs is still picked up.
constexpr std::chrono::steady_clock::duration kRetryInterval = std::chrono::seconds(1);
constexpr std::chrono::steady_clock::duration kFolderCheckInterval = std::chrono::milliseconds(100);

std::int64_t steadyTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

std::int64_t ticksOf(std::chrono::steady_clock::duration duration) {
    return duration.count();
}

// What tells that the program folder changed: its modification time, which moves when an
// entry in it is created, removed or renamed. Empty when the folder cannot be examined.
std::optional<std::filesystem::file_time_type> folderStamp(const std::filesystem::path& folder) {
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(folder, error);
    if (error) {
        return std::nullopt;
    }
    return stamp;
}

}  // namespace

struct IpLocationDb::Impl {
    std::filesystem::path programDir;
    // The open database; empty while none is open. Lookups hold their own reference, so a
    // close or a reopen never pulls the image from under a running lookup.
    // (Guarded by a mutex of its own rather than held in a std::atomic<std::shared_ptr>:
    // the standard library's one releases its lock relaxed after a load, so a later store
    // does not happen after that load.)
    std::shared_ptr<const Image> image;
    mutable std::mutex imageMutex;

    std::shared_ptr<const Image> loadImage() const {
        std::lock_guard lock(imageMutex);
        return image;
    }
    // The number of the image last stored (also of an empty one); stored after the image.
    std::atomic<std::uint64_t> generation{0};
    // Serialises opening and closing; a lookup on an open database never takes it.
    std::mutex openMutex;
    // Every image published, kept for the threads' caches (guarded by openMutex).
    std::vector<std::shared_ptr<const Image>> published;

    // The throttle of opening while no database is open (see kRetryInterval). The next
    // folder check is read without the lock; the rest is changed under openMutex.
    std::atomic<std::int64_t> nextFolderCheck{std::numeric_limits<std::int64_t>::min()};
    std::int64_t nextRetry = std::numeric_limits<std::int64_t>::min();
    bool folderSeen = false;
    std::optional<std::filesystem::file_time_type> folderAtLastTry;
    std::atomic<std::uint64_t> openTries{0};

    void resetThrottleLocked() {
        nextRetry = std::numeric_limits<std::int64_t>::min();
        folderSeen = false;
        nextFolderCheck.store(std::numeric_limits<std::int64_t>::min(), std::memory_order_release);
    }

    // Tries QQWry.dat, then CoralWry.dat, when the throttle lets it.
    void openProgramDatabaseLocked() {
        const std::int64_t now = steadyTicks();
        if (now < nextFolderCheck.load(std::memory_order_acquire)) {
            return;
        }
        nextFolderCheck.store(now + ticksOf(kFolderCheckInterval), std::memory_order_release);
        // Taken before the try, so that a change during it is seen at the next check.
        const auto folder = folderStamp(programDir);
        if (now < nextRetry && folderSeen && folder == folderAtLastTry) {
            return;
        }
        nextRetry = now + ticksOf(kRetryInterval);
        folderSeen = true;
        folderAtLastTry = folder;
        openTries.fetch_add(1, std::memory_order_relaxed);
        if (!openLocked(programDir / "QQWry.dat")) {
            openLocked(programDir / "CoralWry.dat");
        }
    }

    void publish(std::shared_ptr<const Image> next) {
        if (next) {
            published.push_back(next);
        }
        {
            std::lock_guard lock(imageMutex);
            image = std::move(next);
        }
        generation.store(nextGeneration.fetch_add(1, std::memory_order_relaxed),
                         std::memory_order_release);
    }

    bool openLocked(const std::filesystem::path& path) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        if (!std::filesystem::exists(status)) {
            return false;
        }
        std::optional<ImageBytes> bytes = readDatabaseFile(path);
        std::shared_ptr<const Image> opened = bytes ? makeImage(std::move(*bytes)) : nullptr;
        const bool ok = opened != nullptr;
        publish(std::move(opened));
        return ok;
    }

    // The current image, empty when none is open. The number is read before the image: a
    // thread that caches an image under a number sees that number's image or a later one,
    // and a later one comes with a later number, which sends the next lookup back here.
    const Image* current() {
        const std::uint64_t now = generation.load(std::memory_order_acquire);
        if (threadImage.generation != now || threadImage.image == nullptr) {
            // `published` keeps the image alive while this thread points at it.
            threadImage.image = loadImage().get();
            threadImage.generation = now;
        }
        return threadImage.image;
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
    impl_->publish(makeImage(ImageBytes(bytes)));
    return true;
}

Text IpLocationDb::lookup(std::string_view address) {
    if (const Image* image = impl_->current()) {
        return lookupIn(*image, address);
    }
    // None open: try the files when the throttle lets it, and look up in what this opened
    // even when another thread closes it again meanwhile. The lock is taken even when the
    // throttle will say no: another thread may be opening right now, and its image is then
    // the answer.
    std::shared_ptr<const Image> opened;
    {
        std::lock_guard lock(impl_->openMutex);
        opened = impl_->loadImage();
        if (!opened) {
            impl_->openProgramDatabaseLocked();
            opened = impl_->loadImage();
        }
    }
    return opened ? lookupIn(*opened, address) : Text();
}

void IpLocationDb::close() {
    std::lock_guard lock(impl_->openMutex);
    impl_->publish(nullptr);
    impl_->resetThrottleLocked();  // the next lookup tries the files at once
}

std::uint64_t IpLocationDb::openTries() const {
    return impl_->openTries.load(std::memory_order_relaxed);
}

bool IpLocationDb::isOpen() const {
    return impl_->loadImage() != nullptr;
}

namespace {

// The number of an address written as four runs of one to three ASCII digits joined by dots
// (nearly every address a log holds), or -1 for any other text. The general reading below
// gives the same number for such a text.
std::int64_t dottedQuadNumber(std::string_view address) {
    std::int64_t number = 0;
    std::int64_t part = 0;
    int digits = 0;
    int dots = 0;
    for (const char c : address) {
        if (c >= '0' && c <= '9') {
            if (++digits > 3) {
                return -1;
            }
            part = part * 10 + (c - '0');
        } else if (c == '.' && digits > 0 && dots < 3) {
            number = number * 256 + part;
            part = 0;
            digits = 0;
            ++dots;
        } else {
            return -1;
        }
    }
    return dots == 3 && digits > 0 ? number * 256 + part : -1;
}

}  // namespace

std::int64_t ipToNumber(std::string_view address) {
    if (const std::int64_t quick = dottedQuadNumber(address); quick >= 0) {
        return quick;
    }
    // The parts between dots, stepping over two-byte characters as splitText does (an empty
    // part after the last dot does not count), without building the parts.
    address = cutAtNul(address);
    std::string_view parts[4];
    std::size_t count = 0;
    std::size_t partStart = 0;
    for (std::size_t i = 0; i < address.size();) {
        if (address[i] == '.') {
            if (count == 4) {
                return 0;
            }
            parts[count++] = address.substr(partStart, i - partStart);
            partStart = ++i;
        } else {
            i += isLeadByte(static_cast<unsigned char>(address[i])) ? 2 : 1;
        }
    }
    if (partStart < address.size()) {
        if (count == 4) {
            return 0;
        }
        parts[count++] = address.substr(partStart);
    }
    if (count != 4) {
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
