// GBK conversions with iconv, and paths that are UTF-8 bytes by convention.
#include "text/encoding.h"
#include "text/utf8.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace orvex {

namespace {

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as possible. On a bad or unconvertible sequence, calls
    // `onBad(out)` and skips `skip` bytes, or fails when `onBad` is empty.
    template <typename OnBad>
    bool run(std::string_view input, std::string& out, OnBad onBad) {
        if (!valid()) {
            return false;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        std::vector<char> chunk(4096);
        while (inLeft > 0) {
            char* outPtr = chunk.data();
            std::size_t outLeft = chunk.size();
            const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(chunk.data(), chunk.size() - outLeft);
            if (rc != static_cast<std::size_t>(-1)) {
                continue;
            }
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ (invalid or unconvertible) or EINVAL (cut off at the end).
            const std::size_t skip = onBad(out, in, inLeft);
            if (skip == 0) {
                return false;
            }
            in += skip;
            inLeft -= skip;
        }
        char* outPtr = chunk.data();
        std::size_t outLeft = chunk.size();
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(chunk.data(), chunk.size() - outLeft);
        return true;
    }

  private:
    iconv_t cd_;
};

}  // namespace

std::optional<Text> utf8ToGbkStrict(std::string_view utf8) {
    Converter converter("GBK", "UTF-8");
    Text out;
    if (!converter.run(utf8, out,
                       [](std::string&, char*, std::size_t) { return std::size_t{0}; })) {
        return std::nullopt;
    }
    return out;
}

Text utf8ToGbk(std::string_view utf8) {
    Converter converter("GBK", "UTF-8");
    Text out;
    converter.run(utf8, out, [](std::string& o, char* in, std::size_t left) {
        o.push_back('?');
        std::size_t skip = utf8SequenceLength(static_cast<unsigned char>(*in));
        // Skip a whole well-formed character that merely has no GBK form; a broken
        // sequence costs one byte.
        for (std::size_t k = 1; k < skip; ++k) {
            if (k >= left || (static_cast<unsigned char>(in[k]) & 0xC0) != 0x80) {
                skip = 1;
                break;
            }
        }
        return skip;
    });
    return out;
}

std::string gbkToUtf8(std::string_view gbk) {
    Converter converter("UTF-8", "GBK");
    std::string out;
    converter.run(gbk, out, [](std::string& o, char*, std::size_t) {
        o.append("\xEF\xBF\xBD");
        return std::size_t{1};
    });
    return out;
}

Text pathToText(const std::filesystem::path& path) {
    // Paths here are UTF-8 by convention; bytes that are not stay as "?".
    return utf8ToGbk(path.native());
}

std::filesystem::path textToPath(std::string_view text) {
    return std::filesystem::path(gbkToUtf8(text));
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    return path.native();
}

}  // namespace orvex
