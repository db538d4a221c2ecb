// Conversions between GBK texts and UTF-8 (iconv on Linux, code page 936 on Windows). The
// program's logic works on GBK bytes; these are used only at the edges (display, script
// files, web pages, paths).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/gbk_text.h"

namespace orvex {

// UTF-8 to GBK in one piece; nullopt on any invalid or cut-off sequence or any character
// that has no GBK form.
std::optional<Text> utf8ToGbkStrict(std::string_view utf8);

// UTF-8 to GBK for user input: a character without a GBK form, or an invalid byte, becomes
// "?".
Text utf8ToGbk(std::string_view utf8);

// GBK to UTF-8 for display: a byte that does not start a valid GBK character becomes
// U+FFFD.
std::string gbkToUtf8(std::string_view gbk);

// A file-system path as a text for messages, and a text naming a file as a path.
Text pathToText(const std::filesystem::path& path);
std::filesystem::path textToPath(std::string_view text);

// A path given as UTF-8 bytes (command lines, scripts), and a path as UTF-8 bytes.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace orvex
