// The compressed-log byte source. The first input byte chooses the check:
//   even: the rest is plain text, compressed into one to three gzip members at varying levels
//         (split where the next bytes say); read back through the source in pieces of varying
//         size it must give the text exactly;
//   odd:  the rest is a file as it lies on disk (the magic bytes are put in front); read
//         through the source it must give what a one-shot decompression in memory with zlib
//         gives: every member in turn, and when the data is damaged or cut off, only up to
//         the last line feed of what decompressed. Where the program inflates with another
//         library than zlib, the two may notice damage at different bytes: the source's bytes
//         must then end at a line feed and agree with zlib's as far as both decoded.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/byte_source.h"

namespace {

// Whether the program inflates with zlib too (then damage ends both at the same byte).
#if defined(ORVEX_ZLIB_INFLATER)
constexpr bool kSameInflater = true;
#else
constexpr bool kSameInflater = false;
#endif

std::string gzip(std::string_view bytes, int level) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        std::abort();
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Everything the source hands out, read in pieces of 1 to 97 bytes.
std::string readThrough(const std::string& file) {
    std::FILE* stream = fmemopen(const_cast<char*>(file.data()), file.size(), "rb");
    if (stream == nullptr) {
        std::abort();
    }
    std::string out;
    {
        orvex::ByteSource source(stream);
        char buffer[97];
        std::size_t piece = 1;
        while (const std::size_t n = source.read(buffer, piece)) {
            out.append(buffer, n);
            piece = piece % 97 + 1;
        }
    }
    std::fclose(stream);
    return out;
}

// What a one-shot decompression gives of a gzip file.
struct OneShot {
    std::string lines;      // every member in turn, a damaged one up to its last line feed
    std::size_t tail = 0;   // the damaged member's bytes after its last line feed
    std::string all;        // every byte decompressed, those too
    std::size_t whole = 0;  // the bytes of the members before a damaged one
    bool damaged = false;   // a member was damaged or cut off
};

// The members of a gzip file decompressed in memory, one z_stream each.
OneShot oneShot(std::string_view file) {
    OneShot result;
    std::string& out = result.lines;
    std::size_t pos = 0;
    while (file.size() - pos >= 2 && static_cast<unsigned char>(file[pos]) == 0x1F &&
           static_cast<unsigned char>(file[pos + 1]) == 0x8B) {
        z_stream stream{};
        inflateInit2(&stream, 16 + MAX_WBITS);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + pos));
        stream.avail_in = static_cast<uInt>(file.size() - pos);
        std::string member;
        int rc = Z_OK;
        char chunk[4096];
        while (rc == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(chunk);
            stream.avail_out = sizeof chunk;
            rc = inflate(&stream, Z_NO_FLUSH);
            member.append(chunk, sizeof chunk - stream.avail_out);
            if (rc == Z_BUF_ERROR && stream.avail_out != 0) {
                break;  // the file ends inside the member
            }
            if (rc == Z_BUF_ERROR) {
                rc = Z_OK;
            }
        }
        const std::size_t used = file.size() - pos - stream.avail_in;
        inflateEnd(&stream);
        result.all += member;
        if (rc != Z_STREAM_END) {
            // Damaged or cut off: only whole lines of it count.
            const std::size_t lf = member.rfind('\n');
            const std::size_t whole = lf == std::string::npos ? 0 : lf + 1;
            result.whole = out.size();
            out += member.substr(0, whole);
            result.tail = member.size() - whole;
            result.damaged = true;
            return result;
        }
        out += member;
        pos += used;
    }
    result.whole = out.size();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    if (data[0] % 2 == 0) {
        const std::size_t cut1 = rest.empty() ? 0 : data[1] % (rest.size() + 1);
        const std::size_t cut2 = cut1 + (rest.empty() ? 0 : data[2] % (rest.size() - cut1 + 1));
        const std::string file = gzip(rest.substr(0, cut1), data[1] % 10) +
                                 gzip(rest.substr(cut1, cut2 - cut1), data[2] % 10) +
                                 gzip(rest.substr(cut2), 6);
        if (readThrough(file) != rest) {
            std::fprintf(stderr, "compressed text does not read back\n");
            std::abort();
        }
    } else {
        const std::string file = "\x1F\x8B" + std::string(rest);
        const OneShot oneshot = oneShot(file);
        const std::string& want = oneshot.lines;
        const std::size_t tail = oneshot.tail;
        const std::string got = readThrough(file);
        bool same = false;
        if (oneshot.damaged && !kSameInflater) {
            // The whole members, then whole lines of what decoded before the damage.
            const std::size_t common = std::min(got.size(), oneshot.all.size());
            same = got.size() >= oneshot.whole &&
                   (got.size() == oneshot.whole || got.back() == '\n' || tail >= (1 << 17)) &&
                   got.compare(0, common, oneshot.all, 0, common) == 0;
        } else {
            // A line longer than the source's buffer is handed out before its end is known,
            // so after a long unfinished last line the source may give some of it.
            same = tail < (1 << 17)
                       ? got == want
                       : got.size() <= want.size() + tail && got.compare(0, want.size(), want) == 0;
        }
        if (!same) {
            std::fprintf(stderr, "source differs from the one-shot decompression\n");
            std::abort();
        }
    }
    return 0;
}
