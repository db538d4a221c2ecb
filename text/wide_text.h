// GBK texts as the UTF-16 that Windows' controls take, and back (code page 936); Windows only,
// made in encoding_windows.cpp. The program's texts are GBK everywhere else: the window
// converts them here and nowhere else.
#pragma once

#include <string>
#include <string_view>

#include "text/gbk_text.h"

namespace orvex {

// For display: a byte that does not start a valid GBK character shows as U+FFFD.
std::wstring toWide(std::string_view gbk);
// What the user typed: a character without a GBK form becomes "?".
Text fromWide(std::wstring_view wide);

}  // namespace orvex
