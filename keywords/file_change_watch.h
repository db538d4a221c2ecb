// Tells cheaply whether a file may have changed, so that what was read from it can be kept
// until it does.
//
// Where the system can notify (inotify on Linux), a small thread watches the file's folder
// and counts every event that concerns the file: an edit, a change of its attributes, its
// deletion, a rename away from or onto its name, its creation. Asking then costs one atomic
// load. Elsewhere, or when the watch cannot be set up or is lost (the folder itself deleted
// or renamed), every question compares the file's size, modification time (full resolution)
// and identity with the last ones seen.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace orvex {

// The platform's change notifications for one file; stopping them is the destructor's job.
class FileChangeNotifier {
  public:
    virtual ~FileChangeNotifier() = default;
};

// Starts notifications for `file`: every event that concerns it adds one to `changes`. When
// the watch is lost it adds one more and sets `lost`. Returns nullptr where notifications are
// unavailable.
std::unique_ptr<FileChangeNotifier> startFileChangeNotifier(const std::filesystem::path& file,
                                                            std::atomic<std::uint64_t>& changes,
                                                            std::atomic<bool>& lost);

class FileChangeWatch {
  public:
    enum class Mode {
        Notify,  // notifications where available, else comparison of file attributes
        Stat,    // always compare file attributes
    };

    explicit FileChangeWatch(std::filesystem::path file, Mode mode = Mode::Notify);
    ~FileChangeWatch();
    FileChangeWatch(const FileChangeWatch&) = delete;
    FileChangeWatch& operator=(const FileChangeWatch&) = delete;

    // A number that differs from every earlier answer once the file may have changed since.
    // Take it before reading the file: a change during the reading then shows at the next
    // question.
    std::uint64_t changeStamp() const {
        if (notifier_ && !lost_.load(std::memory_order_acquire)) {
            return changes_.load(std::memory_order_acquire);
        }
        return statStamp();
    }

    // Whether notifications are in use now.
    bool notifying() const { return notifier_ && !lost_.load(std::memory_order_acquire); }

    const std::filesystem::path& file() const { return file_; }

  private:
    struct Signature {
        bool exists = false;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        std::uint32_t permissions = 0;
        bool operator==(const Signature&) const = default;
    };
    static Signature signatureOf(const std::filesystem::path& file);
    std::uint64_t statStamp() const;

    std::filesystem::path file_;
    mutable std::atomic<std::uint64_t> changes_{0};
    std::atomic<bool> lost_{false};
    mutable std::mutex statMutex_;                  // guards lastSignature_
    mutable Signature lastSignature_;               // what the last comparison saw
    std::unique_ptr<FileChangeNotifier> notifier_;  // last: stopped before the rest goes
};

}  // namespace orvex
