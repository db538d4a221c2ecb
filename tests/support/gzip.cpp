/*
 * Compresses a byte string in memory into a single gzip member, using zlib. Both public functions
 * go through deflateMember(), which does the work in one deflate call and throws
 * std::runtime_error if zlib refuses a step.
 */
#include "tests/support/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace orvex::test {

namespace {

std::string deflateMember(std::string_view bytes, int level, gz_header* header) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    if (header != nullptr && deflateSetHeader(&stream, header) != Z_OK) {
        deflateEnd(&stream);
        throw std::runtime_error("deflateSetHeader");
    }
    // Computed after the header is set, so the bound covers its optional fields and one Z_FINISH
    // call can complete the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

}  // namespace

std::string gzipMember(std::string_view bytes, int level) {
    return deflateMember(bytes, level, nullptr);
}

std::string gzipMemberWithHeaderFields(std::string_view bytes) {
    char name[] = "access.log";
    char comment[] = "rotated by logrotate";
    // One subfield: two id bytes, the length 4 in little-endian order, then four data bytes.
    unsigned char extra[] = {'O', 'X', 4, 0, 1, 2, 3, 4};
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    header.extra = extra;
    header.extra_len = sizeof extra;
    header.hcrc = 1;
    header.os = 3;  // Unix
    return deflateMember(bytes, 6, &header);
}

}  // namespace orvex::test
