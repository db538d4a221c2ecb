// The desktop and profile folders as the Windows shell names them.
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include "ui/desktop_folder.h"

namespace orvex {

namespace {

std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::filesystem::path found;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) {
        found = std::filesystem::path(path);
    }
    CoTaskMemFree(path);
    return found;
}

}  // namespace

std::filesystem::path homeFolder() {
    return knownFolder(FOLDERID_Profile);
}

std::filesystem::path platformDesktopFolder() {
    return knownFolder(FOLDERID_Desktop);
}

}  // namespace orvex
