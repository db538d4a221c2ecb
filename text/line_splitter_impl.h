// Implementation of forEachLine (included from line_reader.h).
#pragma once

#include <string>
#include <string_view>

#include "text/byte_scan.h"

namespace orvex {

template <typename OnLine>
void forEachLine(std::string_view bytes, OnLine&& onLine) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::size_t start = i;
        bool endOfText = false;
        bool endedByLf = false;
        while (i < n) {
            // Skip plain bytes in bulk; the loop below handles the byte that stopped the scan.
            i = static_cast<std::size_t>(findSpecialByte(bytes.data() + i, bytes.data() + n) -
                                         bytes.data());
            if (i >= n) {
                break;
            }
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x00 || c == 0x1A) {
                endOfText = true;
                break;
            }
            if (c == '\n') {
                endedByLf = true;
                break;
            }
            if (c >= 0x80) {
                if (i + 1 < n && bytes[i + 1] == '\0') {
                    ++i;  // the lead byte stays; the 0x00 ends the text
                    endOfText = true;
                    break;
                }
                i += (i + 1 < n) ? 2 : 1;
                continue;
            }
            ++i;
        }
        std::string_view line = bytes.substr(start, i - start);
        if (endedByLf) {
            ++i;
        }
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() && endOfText && i == start) {
            return;  // 0x00 or 0x1A at the start of a line: no further line
        }
        onLine(line);
        if (endOfText) {
            return;
        }
    }
}

}  // namespace orvex
