// What tells one file on disk from another, whatever name leads to it: the device (volume)
// and the file's number on it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace orvex {

struct FileIdentity {
    bool known = false;  // false when the file cannot be examined
    std::uint64_t device = 0;
    std::uint64_t index = 0;
};

FileIdentity fileIdentity(const std::filesystem::path& path);

}  // namespace orvex
