#pragma once

#include <filesystem>

namespace orvex {

// The folder that holds the running executable (where the keyword lists and the IP database
// are looked for). `argv0` is the fallback where the platform cannot tell.
std::filesystem::path programFolder(const char* argv0);

}  // namespace orvex
