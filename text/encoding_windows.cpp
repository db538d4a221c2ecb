// GBK conversions with code page 936, and paths as UTF-16 at the system's boundary.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "text/encoding.h"
#include "text/utf8.h"
#include "text/wide_text.h"

namespace orvex {

namespace {

constexpr UINT kGbkCodePage = 936;

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The well-formed UTF-8 character at `at` (no overlong forms, no surrogates, nothing above
// U+10FFFF): its length, and its code point in `code`; 0 when the bytes there are not one.
std::size_t decodeUtf8(std::string_view in, std::size_t at, char32_t& code) {
    const auto b0 = static_cast<unsigned char>(in[at]);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    const std::size_t length = utf8SequenceLength(b0);
    if (length == 1 || (b0 > 0xF4) || in.size() - at < length) {
        return 0;
    }
    const auto b1 = static_cast<unsigned char>(in[at + 1]);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 == 0xE0) {
        low = 0xA0;
    } else if (b0 == 0xED) {
        high = 0x9F;
    } else if (b0 == 0xF0) {
        low = 0x90;
    } else if (b0 == 0xF4) {
        high = 0x8F;
    }
    if (b1 < low || b1 > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (!isContinuation(static_cast<unsigned char>(in[at + k]))) {
            return 0;
        }
    }
    if (length == 2) {
        code = (char32_t{b0} & 0x1F) << 6 | (char32_t{b1} & 0x3F);
    } else if (length == 3) {
        code = (char32_t{b0} & 0x0F) << 12 | (char32_t{b1} & 0x3F) << 6 |
               (static_cast<unsigned char>(in[at + 2]) & 0x3F);
    } else {
        code = (char32_t{b0} & 0x07) << 18 | (char32_t{b1} & 0x3F) << 12 |
               (static_cast<char32_t>(static_cast<unsigned char>(in[at + 2])) & 0x3F) << 6 |
               (static_cast<unsigned char>(in[at + 3]) & 0x3F);
    }
    return length;
}

void appendUtf16(std::wstring& out, char32_t code) {
    if (code < 0x10000) {
        out.push_back(static_cast<wchar_t>(code));
    } else {
        code -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    }
}

// UTF-8 to UTF-16. Strict: nullopt on the first byte that does not begin a well-formed
// character. Lenient: such a byte becomes "?" and is skipped together with the continuation
// bytes its lead byte announces, when they are all there. For GBK, a character beyond
// U+FFFF (which GBK cannot hold) is one "?" rather than a pair of halves.
std::optional<std::wstring> utf8ToUtf16(std::string_view in, bool strict, bool forGbk = false) {
    std::wstring out;
    out.reserve(in.size());
    std::size_t at = 0;
    while (at < in.size()) {
        char32_t code = 0;
        const std::size_t length = decodeUtf8(in, at, code);
        if (length != 0) {
            if (forGbk && !strict && code > 0xFFFF) {
                code = U'?';
            }
            appendUtf16(out, code);
            at += length;
            continue;
        }
        if (strict) {
            return std::nullopt;
        }
        out.push_back(L'?');
        std::size_t skip = utf8SequenceLength(static_cast<unsigned char>(in[at]));
        for (std::size_t k = 1; k < skip; ++k) {
            if (at + k >= in.size() || !isContinuation(static_cast<unsigned char>(in[at + k]))) {
                skip = 1;
                break;
            }
        }
        at += skip;
    }
    return out;
}

// UTF-16 to a code page. A character the code page cannot hold becomes "?" (no best-fit
// look-alikes); `replaced`, when given, tells whether that happened.
std::string fromUtf16(UINT codePage, std::wstring_view in, bool* replaced) {
    if (in.empty()) {
        if (replaced != nullptr) {
            *replaced = false;
        }
        return {};
    }
    if (in.size() > INT_MAX / 4) {
        if (replaced != nullptr) {
            *replaced = true;
        }
        return {};
    }
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* defaultChar = utf8 ? nullptr : "?";
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int inLength = static_cast<int>(in.size());
    const int size = WideCharToMultiByte(codePage, flags, in.data(), inLength, nullptr, 0,
                                         defaultChar, usedDefaultOut);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(codePage, flags, in.data(), inLength, out.data(), size, defaultChar,
                            usedDefaultOut);
    }
    if (replaced != nullptr) {
        *replaced = size <= 0 || usedDefault != FALSE;
    }
    return out;
}

// Whether `bytes` form GBK characters only; then `out` holds them as UTF-16.
bool gbkToUtf16Strict(std::string_view bytes, std::wstring& out) {
    if (bytes.size() > INT_MAX / 2) {
        return false;
    }
    const int inLength = static_cast<int>(bytes.size());
    const int size =
        MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.data(), inLength, nullptr, 0);
    if (size <= 0) {
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    return MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.data(), inLength,
                               out.data(), size) == size;
}

// GBK to UTF-16: a byte that does not start a valid character becomes U+FFFD.
std::wstring gbkToUtf16(std::string_view gbk) {
    std::wstring out;
    if (gbk.empty() || gbkToUtf16Strict(gbk, out)) {
        return out;
    }
    out.clear();
    std::wstring one;
    std::size_t at = 0;
    while (at < gbk.size()) {
        const auto b = static_cast<unsigned char>(gbk[at]);
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++at;
            continue;
        }
        const std::size_t length = at + 1 < gbk.size() ? 2 : 1;
        if (gbkToUtf16Strict(gbk.substr(at, length), one)) {
            out += one;
            at += length;
        } else if (gbkToUtf16Strict(gbk.substr(at, 1), one)) {
            out += one;
            ++at;
        } else {
            out.push_back(L'\xFFFD');
            ++at;
        }
    }
    return out;
}

}  // namespace

std::optional<Text> utf8ToGbkStrict(std::string_view utf8) {
    const std::optional<std::wstring> wide = utf8ToUtf16(utf8, true);
    if (!wide) {
        return std::nullopt;
    }
    bool replaced = false;
    Text out = fromUtf16(kGbkCodePage, *wide, &replaced);
    if (replaced) {
        return std::nullopt;
    }
    return out;
}

Text utf8ToGbk(std::string_view utf8) {
    return fromUtf16(kGbkCodePage, *utf8ToUtf16(utf8, false, true), nullptr);
}

std::string gbkToUtf8(std::string_view gbk) {
    return fromUtf16(CP_UTF8, gbkToUtf16(gbk), nullptr);
}

Text pathToText(const std::filesystem::path& path) {
    return fromUtf16(kGbkCodePage, path.native(), nullptr);
}

std::filesystem::path textToPath(std::string_view text) {
    return std::filesystem::path(gbkToUtf16(text));
}

std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(*utf8ToUtf16(utf8, false));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    return fromUtf16(CP_UTF8, path.native(), nullptr);
}

std::wstring toWide(std::string_view gbk) {
    return gbkToUtf16(gbk);
}

Text fromWide(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX / 4) {
        return {};
    }
    // A character beyond the basic plane (a surrogate pair) has no GBK form: one "?".
    std::wstring plane;
    if (std::any_of(wide.begin(), wide.end(),
                    [](wchar_t c) { return c >= 0xD800 && c < 0xE000; })) {
        plane.reserve(wide.size());
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const wchar_t c = wide[i];
            const bool high = c >= 0xD800 && c < 0xDC00;
            if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
                ++i;
            }
            plane.push_back(c >= 0xD800 && c < 0xE000 ? L'?' : c);
        }
        wide = plane;
    }
    return fromUtf16(kGbkCodePage, wide, nullptr);
}

}  // namespace orvex
