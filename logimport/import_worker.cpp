#include "logimport/import_worker.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "geo/calibration.h"
#include "geo/online_lookup.h"
#include "logimport/field_extraction.h"
#include "text/line_reader.h"
#include "ui/form_data.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvex {

LogFileIdentity identifyLogFile(const std::filesystem::path& path) {
    LogFileIdentity identity;
    identity.path = path;
#ifdef _WIN32
    std::error_code error;
    identity.known = std::filesystem::exists(path, error);
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        identity.device = static_cast<std::uint64_t>(info.st_dev);
        identity.inode = static_cast<std::uint64_t>(info.st_ino);
        identity.known = true;
    }
#endif
    return identity;
}

bool isSameLogFile(const LogFileIdentity& a, const LogFileIdentity& b) {
    if (!a.known || !b.known) {
        return false;
    }
#ifdef _WIN32
    std::error_code error;
    return std::filesystem::equivalent(a.path, b.path, error);
#else
    return a.device == b.device && a.inode == b.inode;
#endif
}

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// Locations from the local database, remembered per address for one run. The database file
// is never re-read while it is open, so a remembered location is what a lookup would give;
// nothing is remembered while no database file could be opened.
class LocalLocations {
  public:
    explicit LocalLocations(IpLocationDb& db) : db_(db) {}

    std::string_view locate(std::string_view ip) {
        if (const auto it = known_.find(ip); it != known_.end()) {
            return it->second;
        }
        Text location = db_.lookup(ip);
        if (!db_.isOpen()) {
            scratch_ = std::move(location);
            return scratch_;
        }
        return known_.emplace(Text(ip), std::move(location)).first->second;
    }

  private:
    IpLocationDb& db_;
    std::unordered_map<Text, Text, TextHash, std::equal_to<>> known_;
    Text scratch_;
};

// Where this run starts reading, and the resume offset it leaves for the next run.
// Resuming applies only to the file that recorded the offset: another file, or the same
// file now shorter than the offset (rotated or truncated), is read from its start.
std::int64_t claimStartOffset(ProgramState& state, const std::filesystem::path& path,
                              const LineReader& reader) {
    std::lock_guard lock(state.resumeMutex);
    if (!reader.isOpen()) {
        // The next run starts at the beginning of its file, as a negative start does.
        state.resumeOffset = -1;
        state.resumeFile = LogFileIdentity{};
        return -1;
    }
    const LogFileIdentity identity = identifyLogFile(path);
    const std::int64_t length = reader.fileLength();
    std::int64_t start = state.resumeOffset.load();
    if (start > 0 && (!isSameLogFile(state.resumeFile, identity) || start > length)) {
        start = 0;
    }
    state.resumeOffset = length;  // 64-bit: logs over 2 GiB resume correctly
    state.resumeFile = identity;
    return start < 0 ? 0 : start;
}

class ImportRun {
  public:
    ImportRun(ProgramState& state, WindowOps& window, std::stop_token stop)
        : state_(state),
          window_(window),
          stop_(std::move(stop)),
          lists_(state.keywordLists),
          localLocations_(state.ipLocationDb),
          loadedPrefix_(gbkText("当前载入日志访客数量:")),
          checkedPrefix_(gbkText("当前选中项目:　")) {}

    void run() {
        const std::filesystem::path path = window_.chosenFileName();
        LineReader reader(path);
        const std::int64_t start = claimStartOffset(state_, path, reader);
        if (start < 0 || stop_.stop_requested()) {
            return;
        }
        reader.seek(start);
        // readLine reads on after the end of the file as it grows, so lines appended while
        // the import runs are read too; a 0x00 or 0x1A byte ends the readable text.
        std::string line;
        while (!stop_.stop_requested() && reader.readLine(line)) {
            if (!handleLine(line)) {
                break;
            }
        }
    }

  private:
    // False when the run was stopped before the line could be recorded.
    bool handleLine(std::string_view line) {
        extractFields(line, fields_);
        std::string_view location;
        if (window_.isChecked(Control::选择框3)) {
            onlineLocation_ =
                queryOnlineLocation(fields_.ip, state_.environment.lookupBaseUrl, stop_);
            if (stop_.stop_requested()) {
                return false;  // an aborted request is not a location
            }
            location = onlineLocation_;
        } else {
            location = localLocations_.locate(fields_.ip);
        }

        const VisitorTable::AppendResult added = state_.visitorTable.appendRecord(
            {fields_.ip, fields_.method, fields_.time, fields_.url, location, fields_.userAgent});
        caption_.assign(loadedPrefix_);
        caption_ += integerToText(static_cast<std::int64_t>(added.size));
        window_.setCaption(Control::标签1, caption_);
        const std::int64_t count = added.visits;

        ip_.assign(fields_.ip);
        if (state_.filterEnabled.load()) {
            handleFiltered(count, location);
        } else {
            handleUnfiltered(count, location);
        }
        return true;
    }

    void handleFiltered(std::int64_t count, std::string_view location) {
        if (lists_.matchesFilterList(fields_.ip) || lists_.matchesFilterList(fields_.userAgent) ||
            lists_.matchesFilterList(location) || lists_.matchesFilterList(fields_.method)) {
            return;  // filtered: the record stays in the table, no row changes
        }
        const int row = window_.findRow(ip_);
        if (row >= 0) {
            window_.setCellText(row, 1, integerToText(count));
            if (window_.isChecked(Control::选择框4) && count == threshold()) {
                window_.checkRow(row);
                const std::int32_t hits = ++state_.autoCheckedCount;
                caption_.assign(checkedPrefix_);
                caption_ += integerToText(hits);
                window_.setCaption(Control::标签2, caption_);
            }
        } else if (!ip_.empty()) {
            makeRow(count, location);  // a new row is not tested against the threshold here
        }
    }

    void handleUnfiltered(std::int64_t count, std::string_view location) {
        int row = window_.findRow(ip_);
        if (row >= 0) {
            window_.setCellText(row, 1, integerToText(count));
        } else if (!ip_.empty()) {
            row = makeRow(count, location);
        }
        if (row >= 0 && window_.isChecked(Control::选择框4) && count > threshold()) {
            window_.checkRow(row);
        }
    }

    int makeRow(std::int64_t count, std::string_view location) {
        const int row = window_.appendRow();
        // The auto-check list decides before the row shows anything.
        if (lists_.matchesAutoCheckList(fields_.ip) || lists_.matchesAutoCheckList(location) ||
            lists_.matchesAutoCheckList(fields_.method) ||
            lists_.matchesAutoCheckList(fields_.userAgent)) {
            window_.checkRow(row);
        }
        window_.setCellText(row, 0, ip_);
        window_.setCellText(row, 1, integerToText(count));
        window_.setCellText(row, 4, Text(fields_.userAgent));
        window_.setCellText(row, 3, Text(fields_.method));
        if (state_.geolocationEnabled.load()) {
            window_.setCellText(row, 2, Text(location));
            if (window_.isChecked(Control::选择框3)) {
                relocateRow(state_, window_, row, stop_);
            }
        }
        return row;
    }

    // The threshold of 编辑框1, read afresh at every use.
    std::int64_t threshold() { return textToInteger(window_.editText(Control::编辑框1)); }

    ProgramState& state_;
    WindowOps& window_;
    std::stop_token stop_;
    KeywordLists& lists_;
    LocalLocations localLocations_;
    const Text& loadedPrefix_;
    const Text& checkedPrefix_;
    LineFields fields_;
    Text onlineLocation_;
    Text ip_;
    Text caption_;
};

}  // namespace

void importWorker(ProgramState& state, WindowOps& window, std::stop_token stop) {
    ImportRun(state, window, std::move(stop)).run();
}

}  // namespace orvex
