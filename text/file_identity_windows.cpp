#include "text/file_identity.h"

namespace orvex {

LogFileIdentity identifyLogFile(const std::filesystem::path& path) {
    LogFileIdentity identity;
    identity.path = path;
    std::error_code error;
    identity.known = std::filesystem::exists(path, error);
    return identity;
}

bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b) {
    if (!a.known || !b.known) {
        return false;
    }
    std::error_code error;
    return std::filesystem::equivalent(a.path, b.path, error);
}

}  // namespace orvex
