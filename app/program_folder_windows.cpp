// The program's folder on Windows: the folder of the running executable's module.
#include <windows.h>

#include <system_error>
#include <vector>

#include "app/program_folder.h"

namespace orvex {

std::filesystem::path programFolder(const char* argv0) {
    // Long paths may exceed MAX_PATH: grow the buffer until the name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    while (buffer.size() <= 32768) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            break;
        }
        if (n < buffer.size()) {
            return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
    std::error_code error;
    const std::filesystem::path fallback = std::filesystem::absolute(argv0, error);
    return error ? std::filesystem::current_path(error) : fallback.parent_path();
}

}  // namespace orvex
