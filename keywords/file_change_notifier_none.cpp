// Systems without change notifications: the watch compares file attributes instead.
#include "keywords/file_change_watch.h"

namespace orvex {

std::unique_ptr<FileChangeNotifier> startFileChangeNotifier(const std::filesystem::path&,
                                                            std::atomic<std::uint64_t>&,
                                                            std::atomic<bool>&) {
    return nullptr;
}

}  // namespace orvex
