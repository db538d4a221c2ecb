// Writing a new file and putting it in place of another in one step, as the platform does it.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvex {

// Creates `temporary`, which must not exist yet (std::errc::file_exists then), writes `bytes`
// and flushes them to disk. An existing `target` lends the new file its permissions.
std::error_code writeNewFile(const std::filesystem::path& temporary,
                             const std::filesystem::path& target, std::string_view bytes);

// Puts `temporary` in place of `target`, which may exist: afterwards the name leads either to
// the old file or to the new one, never to a half-written one.
std::error_code replaceFile(const std::filesystem::path& temporary,
                            const std::filesystem::path& target);

}  // namespace orvex
