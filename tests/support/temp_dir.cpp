/*
 * Keeps a uniquely named folder under the system's temporary directory for the lifetime of a
 * TempDir, and moves whole files between disk and strings. The file helpers work on any path and
 * leave the bytes unchanged.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "text/encoding.h"

namespace orvex::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        std::ostringstream name;
        name << "orvex-test-" << random() << '-' << counter++;
        path_ = base / name.str();
        // False means the folder already exists, so another name is tried; other failures throw.
        if (std::filesystem::create_directory(path_)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void appendFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // An empty file and one that cannot be opened both give an empty string.
    content << in.rdbuf();
    return content.str();
}

std::string gbk(std::string_view utf8) {
    return utf8ToGbk(utf8);
}

}  // namespace orvex::test
