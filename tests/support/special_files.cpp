/*
 * Makes FIFOs, folders and symlinks at a given path and runs code against them on a separate
 * thread. Creation and running are linked by the returned pipe list: makeSpecialFile hands back
 * the pipes it made, and runWithoutHanging needs them to free a reader that is stuck. Kinds
 * without a pipe give an empty list, so nothing can be freed for them.
 */
#include "tests/support/special_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace orvex::test {

namespace fs = std::filesystem;

std::string specialFileName(SpecialFile kind) {
    switch (kind) {
        case SpecialFile::Fifo:
            return "Fifo";
        case SpecialFile::LinkToFifo:
            return "LinkToFifo";
        case SpecialFile::Folder:
            return "Folder";
        case SpecialFile::LinkToDevZero:
            return "LinkToDevZero";
        case SpecialFile::LinkToDevNull:
            return "LinkToDevNull";
        case SpecialFile::DanglingLink:
            return "DanglingLink";
    }
    return "?";
}

const std::vector<SpecialFile>& allSpecialFiles() {
    static const std::vector<SpecialFile> kinds = {
        SpecialFile::Fifo,          SpecialFile::LinkToFifo,    SpecialFile::Folder,
        SpecialFile::LinkToDevZero, SpecialFile::LinkToDevNull, SpecialFile::DanglingLink,
    };
    return kinds;
}

namespace {

fs::path makeFifo(const fs::path& path) {
    // mkfifo fails when anything already exists at the path, even a dangling link, so the path
    // must be unused.
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make a FIFO at " + path.string());
    }
    return path;
}

}  // namespace

std::vector<fs::path> makeSpecialFile(const fs::path& path, SpecialFile kind) {
    switch (kind) {
        case SpecialFile::Fifo:
            return {makeFifo(path)};
        case SpecialFile::LinkToFifo: {
            // For "/t/log" the pipe is "/t/log.target" and the link is "/t/log". The link stores
            // the target's text as given, and a relative one would be resolved from the link's own
            // folder, so pass an absolute path.
            const fs::path target = makeFifo(path.string() + ".target");
            fs::create_symlink(target, path);
            return {target};
        }
        case SpecialFile::Folder:
            fs::create_directory(path);
            return {};
        case SpecialFile::LinkToDevZero:
            fs::create_symlink("/dev/zero", path);
            return {};
        case SpecialFile::LinkToDevNull:
            fs::create_symlink("/dev/null", path);
            return {};
        case SpecialFile::DanglingLink:
            fs::create_symlink(path.string() + ".nowhere", path);
            return {};
    }
    return {};
}

bool runWithoutHanging(const std::function<void()>& action, std::chrono::milliseconds limit,
                       const std::vector<fs::path>& pipes) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        // An exception leaving the action would end the process through std::terminate, so the
        // action has to catch its own.
        action();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Taken before the freeing loop, because `done` is true after that loop in either case.
    const bool inTime = done;
    // Repeats because a freed action may open a pipe again. `limit` decides only the result: the
    // call itself lasts until the action ends.
    while (!done) {
        for (const fs::path& pipe : pipes) {
            // Succeeds only while a reader has the pipe open (or is opening it); closing at
            // once gives that reader the end of the data.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    runner.join();
    return inTime;
}

}  // namespace orvex::test
