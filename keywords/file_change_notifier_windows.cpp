// Windows: ReadDirectoryChangesW on the file's folder, waited for by a small thread. The
// folder's handle follows the folder when it is renamed, so the thread also checks a few
// times a second that the folder's path still leads to the folder it watches; when it does
// not, the watch is lost.
#include <windows.h>

#include <string>
#include <thread>

#include "keywords/file_change_watch.h"

namespace orvex {

namespace {

// Counts changes to one file by asking the system for changes in its folder and comparing the
// reported names. startFileChangeNotifier opens the folder and two events, and start() places the
// first request before the thread exists. The thread then waits for a stop, a completed request or
// a timeout, and places the next request after it has read the names. A failed wait or request, or
// a folder that has moved, raises the count once more, sets lost and ends the thread. The
// destructor stops the thread before it withdraws a request still open.
constexpr DWORD kFileEvents = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                              FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                              FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION |
                              FILE_NOTIFY_CHANGE_SECURITY;
constexpr DWORD kFolderCheckMilliseconds = 200;

// Tells two folders apart whatever their paths. The numbers hold while a handle to the folder is
// open, and the notifier keeps directory_ open for as long as it compares them.
struct FolderIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FolderIdentity&) const = default;
};

bool identityOf(HANDLE handle, FolderIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

HANDLE openFolder(const std::filesystem::path& folder, DWORD flags) {
    // Backup semantics are needed to open a folder at all, and sharing everything lets others
    // still rename or delete it while it is watched.
    return CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Whether two names are the same file name, letter case ignored as the file system does.
bool sameName(const wchar_t* a, std::size_t aLength, const std::wstring& b) {
    // Both lengths are passed because the name in a change record has no terminating zero.
    return CompareStringOrdinal(a, static_cast<int>(aLength), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

class DirectoryChangesNotifier final : public FileChangeNotifier {
  public:
    DirectoryChangesNotifier(std::filesystem::path folder, HANDLE directory, HANDLE ioEvent,
                             HANDLE stopEvent, FolderIdentity identity, std::wstring name,
                             std::atomic<std::uint64_t>& changes, std::atomic<bool>& lost)
        : folder_(std::move(folder)),
          directory_(directory),
          ioEvent_(ioEvent),
          stopEvent_(stopEvent),
          identity_(identity),
          name_(std::move(name)),
          changes_(changes),
          lost_(lost) {}

    ~DirectoryChangesNotifier() override {
        SetEvent(stopEvent_);
        if (thread_.joinable()) {
            thread_.join();
        }
        // With a request still open the system may write into buffer_ and overlapped_, which are
        // part of this object, so the cancel is followed by a wait until it has finished. pending_
        // can be read without a lock because the thread has been joined.
        if (pending_) {
            CancelIoEx(directory_, &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(directory_, &overlapped_, &ignored, TRUE);
        }
        CloseHandle(directory_);
        CloseHandle(ioEvent_);
        CloseHandle(stopEvent_);
    }

    // Asks for the first changes before the watch counts as started, so that nothing that
    // happens after the start is missed; false when the system refuses.
    bool start() {
        if (!request()) {
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }

  private:
    bool request() {
        ResetEvent(ioEvent_);
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = ioEvent_;
        pending_ = ReadDirectoryChangesW(directory_, buffer_, sizeof buffer_, FALSE, kFileEvents,
                                         nullptr, &overlapped_, nullptr) != FALSE;
        return pending_;
    }

    void run() {
        const HANDLE waits[2] = {stopEvent_, ioEvent_};
        while (true) {
            // When both events are set the lower index is reported, so a stop wins over changes.
            const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kFolderCheckMilliseconds);
            if (woke == WAIT_OBJECT_0) {
                return;
            }
            if (woke == WAIT_TIMEOUT) {
                if (!folderStillThere()) {
                    markLost();
                    return;
                }
                continue;
            }
            if (woke != WAIT_OBJECT_0 + 1) {
                markLost();
                return;
            }
            DWORD length = 0;
            const bool ok = GetOverlappedResult(directory_, &overlapped_, &length, FALSE) != FALSE;
            // The request has completed, so the destructor has nothing to cancel unless request()
            // below places a new one.
            pending_ = false;
            if (!ok) {
                markLost();
                return;
            }
            // No length: more happened than the buffer holds, ours may be among it.
            bool changed = length == 0 || concernsFile(length);
            // The names have been read by now, since a new request lets the system overwrite
            // buffer_. The folder is checked here too, because steady changes could keep the wait
            // from ever timing out. On failure markLost() raises the count itself, so a change
            // just found still shows.
            if (!request() || !folderStillThere()) {
                markLost();
                return;
            }
            if (changed) {
                changes_.fetch_add(1, std::memory_order_acq_rel);
            }
        }
    }

    bool concernsFile(DWORD length) const {
        DWORD at = 0;
        while (at + sizeof(FILE_NOTIFY_INFORMATION) <= length) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
            // FileNameLength is in bytes: a.txt gives 10, which is 5 characters.
            if (sameName(info->FileName, info->FileNameLength / sizeof(wchar_t), name_)) {
                return true;
            }
            if (info->NextEntryOffset == 0) {
                break;
            }
            at += info->NextEntryOffset;
        }
        return false;
    }

    bool folderStillThere() const {
        // The path is opened afresh, so a different folder now under the same name is noticed by
        // its identity.
        const HANDLE now = openFolder(folder_, 0);
        if (now == INVALID_HANDLE_VALUE) {
            return false;
        }
        FolderIdentity identity;
        const bool same = identityOf(now, identity) && identity == identity_;
        CloseHandle(now);
        return same;
    }

    void markLost() {
        // Counted first, so a reader that sees lost with acquire order sees this change too.
        changes_.fetch_add(1, std::memory_order_acq_rel);
        lost_.store(true, std::memory_order_release);
    }

    std::filesystem::path folder_;
    HANDLE directory_;
    HANDLE ioEvent_;
    HANDLE stopEvent_;
    FolderIdentity identity_;
    std::wstring name_;
    std::atomic<std::uint64_t>& changes_;
    std::atomic<bool>& lost_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    alignas(DWORD) unsigned char buffer_[16 * 1024];
    std::thread thread_;
};

}  // namespace

std::unique_ptr<FileChangeNotifier> startFileChangeNotifier(const std::filesystem::path& file,
                                                            std::atomic<std::uint64_t>& changes,
                                                            std::atomic<bool>& lost) {
    std::filesystem::path folder = file.parent_path();
    // A bare name such as a.txt has no parent and means the current folder.
    if (folder.empty()) {
        folder = ".";
    }
    std::wstring name = file.filename().wstring();
    if (name.empty()) {
        return nullptr;
    }
    const HANDLE directory = openFolder(folder, FILE_FLAG_OVERLAPPED);
    if (directory == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    FolderIdentity identity;
    const HANDLE ioEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ioEvent == nullptr || stopEvent == nullptr || !identityOf(directory, identity)) {
        for (const HANDLE handle : {directory, ioEvent, stopEvent}) {
            // CreateEventW reports failure as null; directory has been checked against
            // INVALID_HANDLE_VALUE above.
            if (handle != nullptr) {
                CloseHandle(handle);
            }
        }
        return nullptr;
    }
    try {
        auto notifier = std::make_unique<DirectoryChangesNotifier>(
            folder, directory, ioEvent, stopEvent, identity, std::move(name), changes, lost);
        if (!notifier->start()) {
            return nullptr;  // the destructor closes the handles
        }
        return notifier;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace orvex
