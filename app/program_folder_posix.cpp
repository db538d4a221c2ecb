// The program's folder on Linux: where /proc/self/exe leads.
#include <system_error>

#include "app/program_folder.h"

namespace orvex {

std::filesystem::path programFolder(const char* argv0) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        return self.parent_path();
    }
    const std::filesystem::path fallback = std::filesystem::absolute(argv0, error);
    return error ? std::filesystem::current_path(error) : fallback.parent_path();
}

}  // namespace orvex
