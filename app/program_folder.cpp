/*
 * Asks the platform for the executable's path and returns its parent directory; without an answer,
 * argv0 is resolved against the current directory.
 */
#include "app/program_folder.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvex {

std::filesystem::path programFolder(const char* argv0) {
    std::error_code error;
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // GetModuleFileNameW returns the buffer size when it had to cut the name off, so 32768 counts
    // as a failure.
    if (n > 0 && n < 32768) {
        return std::filesystem::path(buffer).parent_path();
    }
#else
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        return self.parent_path();
    }
#endif
    const std::filesystem::path fallback = std::filesystem::absolute(argv0, error);
    return error ? std::filesystem::current_path(error) : fallback.parent_path();
}

}  // namespace orvex
