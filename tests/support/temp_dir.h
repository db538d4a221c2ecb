// Test helpers: a fresh folder removed at the end of the test, and whole-file read and write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvex::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
void appendFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

// UTF-8 source text as GBK bytes.
std::string gbk(std::string_view utf8);

}  // namespace orvex::test
