/*
 * Picks the output folder, writes files through a temporary file, and words the messages for
 * failures. writeOutputFile joins folder and name and hands the path to writeFileAtomically, which
 * tries names from temporaryName until writeNewFile creates one, then calls replaceFile. Errors
 * travel back as std::error_code, and the caller passes them with the path to writeFailureText or
 * readFailureText.
 */
#include "output/output_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output/file_replace.h"
#include "text/encoding.h"
#include "ui/desktop_folder.h"
#include "ui/form_data.h"

namespace orvex {

namespace fs = std::filesystem;

fs::path chooseOutputFolder(const fs::path& desktop, const fs::path& home) {
    std::error_code error;
    // The error_code overload does not throw; a desktop that cannot be checked counts as absent,
    // so the home folder is used.
    if (!desktop.empty() && fs::exists(desktop, error)) {
        return desktop;
    }
    return home.empty() ? desktop : home;
}

fs::path outputFolder(WindowDialogs& dialogs) {
    return chooseOutputFolder(dialogs.desktopFolder(), homeFolder());
}

namespace {

// A name for the temporary file beside `target` that no other writer uses at the same time.
fs::path temporaryName(const fs::path& target, unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Threads may read the same clock value, so the counter sets their names apart. A clash
    // remains possible, and writeFileAtomically handles it by retrying.
    const std::uint64_t unique = now ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^ attempt;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(unique));
    // For iptables.sh this gives .iptables.sh.<16 hex digits>.tmp in the same folder, so the later
    // rename stays within one directory.
    fs::path file = ".";
    file += target.filename().native();
    file += suffix;
    fs::path name = target;
    name.replace_filename(file);
    return name;
}

}  // namespace

std::error_code writeFileAtomically(const fs::path& target, std::string_view bytes) {
    if (target.filename().empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::error_code error;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const fs::path temporary = temporaryName(target, attempt);
        error = writeNewFile(temporary, target, bytes);
        if (error == std::errc::file_exists) {
            continue;  // another writer's temporary file: take another name
        }
        std::error_code ignored;
        if (error) {
            // Cleanup reports into its own error code, so the cause being returned is not
            // overwritten.
            fs::remove(temporary, ignored);
            return error;
        }
        error = replaceFile(temporary, target);
        if (error) {
            fs::remove(temporary, ignored);
        }
        return error;
    }
    // Reached only when all 100 names were taken; the result is then file_exists.
    return error;
}

std::error_code writeOutputFile(const fs::path& folder, std::string_view name,
                                std::string_view bytes, fs::path& file) {
    // Set before any check, so the caller can name the file in its message even on failure.
    file = folder / fs::path(std::string(name));
    if (folder.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return writeFileAtomically(file, bytes);
}

Text fullPathText(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return pathToText(error ? path : absolute);
}

namespace {

Text failureText(std::string_view what, const fs::path& file, std::error_code error) {
    return gbkText(what) + fullPathText(file) + gbkText("\r\n原因: ") + utf8ToGbk(error.message());
}

}  // namespace

Text writeFailureText(const fs::path& file, std::error_code error) {
    return failureText("无法写入文件: ", file, error);
}

Text readFailureText(const fs::path& file, std::error_code error) {
    return failureText("无法读取文件: ", file, error);
}

const Text& fileErrorTitle() {
    return gbkText("** 文件操作失败 **");
}

}  // namespace orvex
