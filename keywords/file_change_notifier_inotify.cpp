// Linux: inotify on the file's folder, read by a small thread.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "keywords/file_change_watch.h"

namespace orvex {

namespace {

// Events on the folder that concern a file in it.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Events after which the folder's path no longer leads to the watched folder.
constexpr std::uint32_t kLostEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

// Once built, it owns both descriptors and closes them itself. The two atomics are only referred
// to, so they must outlive the object, whose thread writes them until the destructor has joined
// it.
class InotifyNotifier final : public FileChangeNotifier {
  public:
    InotifyNotifier(int inotifyFd, int stopFd, std::string name,
                    std::atomic<std::uint64_t>& changes, std::atomic<bool>& lost)
        : inotifyFd_(inotifyFd),
          stopFd_(stopFd),
          name_(std::move(name)),
          changes_(changes),
          lost_(lost),
          thread_([this] { run(); }) {}

    // The write makes the eventfd readable, which wakes the poll in run(); a signal can interrupt
    // it, hence the repeat. The join has to come before the closes, or the thread could still poll
    // a descriptor number that has meanwhile been given to something else.
    ~InotifyNotifier() override {
        const std::uint64_t one = 1;
        while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
        ::close(inotifyFd_);
        ::close(stopFd_);
    }

  private:
    void run() {
        alignas(inotify_event) char buffer[16 * 1024];
        while (true) {
            pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                markLost();
                return;
            }
            // Stop goes first: changes still queued at destruction are not counted.
            if (fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents == 0) {
                continue;
            }
            // One read can return several events. The descriptor is non-blocking, so with nothing
            // to read this gives EAGAIN and the loop goes back to poll, where a stop is noticed.
            const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
            if (length <= 0) {
                if (length < 0 && (errno == EAGAIN || errno == EINTR)) {
                    continue;
                }
                markLost();
                return;
            }
            bool changed = false;
            bool lost = false;
            for (ssize_t at = 0; at < length;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                // len counts the name with its padding of zero bytes: a 16-byte header followed by
                // a 16-byte field holding a.txt moves at from 0 to 32.
                at += static_cast<ssize_t>(sizeof event + event.len);
                // An overflow dropped events: ours may be among them.
                const bool overflow = (event.mask & IN_Q_OVERFLOW) != 0;
                if (!overflow && (event.mask & kLostEvents) != 0) {
                    lost = true;
                } else if (overflow || (event.len != 0 && name_ == name)) {
                    // Several matching events in one read count as a single change. Events about
                    // the folder itself carry no name (len 0) and are passed over.
                    changed = true;
                }
            }
            if (lost) {
                markLost();
                return;
            }
            if (changed) {
                changes_.fetch_add(1, std::memory_order_acq_rel);
            }
        }
    }

    void markLost() {
        // The count goes up first, so whoever reads lost as true with acquire order also sees this
        // last change.
        changes_.fetch_add(1, std::memory_order_acq_rel);
        lost_.store(true, std::memory_order_release);
    }

    int inotifyFd_;
    int stopFd_;
    std::string name_;
    std::atomic<std::uint64_t>& changes_;
    std::atomic<bool>& lost_;
    std::thread thread_;  // last: starts once everything it uses is set
};

}  // namespace

std::unique_ptr<FileChangeNotifier> startFileChangeNotifier(const std::filesystem::path& file,
                                                            std::atomic<std::uint64_t>& changes,
                                                            std::atomic<bool>& lost) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const std::string name = file.filename().string();
    if (name.empty()) {
        return nullptr;
    }
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) {
        return nullptr;
    }
    // From here on the kernel queues events, so a change made before the thread runs is still read
    // by it.
    if (::inotify_add_watch(inotifyFd, folder.c_str(),
                            kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        ::close(inotifyFd);
        return nullptr;
    }
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        ::close(inotifyFd);
        return nullptr;
    }
    // Starting the thread can throw. The destructor does not run for an object whose constructor
    // threw, so the descriptors are still closed here.
    try {
        return std::make_unique<InotifyNotifier>(inotifyFd, stopFd, name, changes, lost);
    } catch (const std::exception&) {
        ::close(inotifyFd);
        ::close(stopFd);
        return nullptr;
    }
}

}  // namespace orvex
