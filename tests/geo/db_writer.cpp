/*
 * Body bytes and index records grow in separate buffers and are joined only in build(). An offset
 * returned by put() therefore stays right however many records or index entries follow.
 */
#include "tests/geo/db_writer.h"

namespace orvex::test {

namespace {

std::string littleEndian(std::uint32_t value, int bytes) {
    std::string out;
    // Lowest byte first: 0x010203 in three bytes becomes 03 02 01.
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

}  // namespace

std::string le32(std::uint32_t value) {
    return littleEndian(value, 4);
}
std::string le24(std::uint32_t value) {
    // The top byte is dropped, so offsets must stay below 2^24.
    return littleEndian(value, 3);
}

std::uint32_t DbWriter::put(std::string_view bytes) {
    // Counts the header that build() puts in front, so the first put returns 8.
    const std::uint32_t offset = static_cast<std::uint32_t>(8 + body_.size());
    body_.append(bytes);
    return offset;
}

std::uint32_t DbWriter::putString(std::string_view text) {
    std::string bytes(text);
    bytes.push_back('\0');
    return put(bytes);
}

std::uint32_t DbWriter::putRecord(std::uint32_t end, std::string_view countryPart) {
    return put(le32(end) + std::string(countryPart));
}

std::uint32_t DbWriter::putPlain(std::uint32_t end, std::string_view country,
                                 std::string_view area) {
    std::string part(country);
    part.push_back('\0');
    part.append(area);
    part.push_back('\0');
    return putRecord(end, part);
}

void DbWriter::addIndex(std::uint32_t start, std::uint32_t record) {
    // Always 7 bytes, the stride build() relies on; order and overlaps are not checked.
    index_.push_back(le32(start) + le24(record));
}

void DbWriter::addRange(std::uint32_t start, std::uint32_t end, std::string_view country,
                        std::string_view area) {
    addIndex(start, putPlain(end, country, area));
}

// Grows with every put, so read it after the last one.
std::uint32_t DbWriter::indexOffset() const {
    return static_cast<std::uint32_t>(8 + body_.size());
}

std::string DbWriter::build() const {
    const std::uint32_t first = indexOffset();
    // Points at the start of the last record, not past it: three records from 100 give 114. An
    // empty index would wrap size() - 1.
    const std::uint32_t last =
        index_.empty() ? first : first + 7 * static_cast<std::uint32_t>(index_.size() - 1);
    std::string file = le32(first) + le32(last) + body_;
    for (const std::string& record : index_) {
        file += record;
    }
    return file;
}

}  // namespace orvex::test
