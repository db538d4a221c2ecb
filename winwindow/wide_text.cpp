/*
 * Converts text between GBK bytes and the UTF-16 that Windows calls take. Going to wide, the whole
 * text is tried strictly first and walked piece by piece only when that fails; going back, a
 * character that GBK lacks becomes a question mark. Neither direction reports an error: too long a
 * text comes back empty.
 */
#include "winwindow/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace orvex {

namespace {

constexpr UINT kGbkCodePage = 936;

// Fails on an invalid byte and also on empty input. The first call only measures, so when it fails
// out keeps its old content.
bool toWideStrict(std::string_view gbk, std::wstring& out) {
    const int length = static_cast<int>(gbk.size());
    const int size =
        MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), length, nullptr, 0);
    if (size <= 0) {
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    return MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), length, out.data(),
                               size) == size;
}

}  // namespace

std::wstring toWide(std::string_view gbk) {
    std::wstring out;
    if (gbk.empty() || gbk.size() > INT_MAX / 2 || toWideStrict(gbk, out)) {
        return out;
    }
    // Character by character: one bad byte costs one replacement character, not the text.
    out.clear();
    std::wstring one;
    std::size_t at = 0;
    while (at < gbk.size()) {
        const auto byte = static_cast<unsigned char>(gbk[at]);
        if (byte < 0x80) {
            out.push_back(static_cast<wchar_t>(byte));
            ++at;
        } else if (at + 1 < gbk.size() && toWideStrict(gbk.substr(at, 2), one)) {
            out += one;
            at += 2;
        } else if (toWideStrict(gbk.substr(at, 1), one)) {
            // A byte from 0x80 up may stand alone: 0x80 is the euro sign in this code page.
            out += one;
            ++at;
        } else {
            out.push_back(L'\xFFFD');
            ++at;
        }
    }
    return out;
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
            // The low half is skipped with its high half, so A, a pair and B, four units, give
            // "A?B".
            if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
                ++i;
            }
            plane.push_back(c >= 0xD800 && c < 0xE000 ? L'?' : c);
        }
        // wide now views plane, which is why plane is declared outside this block.
        wide = plane;
    }
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                         nullptr, 0, "?", nullptr);
    Text out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, out.data(),
                            size, "?", nullptr);
    }
    return out;
}

}  // namespace orvex
