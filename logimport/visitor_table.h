// The visitor table: one record per log line read, in reading order. The import worker
// appends while the report reads; every member is thread-safe. Repeated texts are stored once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text/gbk_text.h"

namespace orvex {

struct VisitorRecord {
    Text ip;
    Text method;
    Text time;
    Text url;
    Text location;
    Text userAgent;
};

struct VisitorRecordView {
    std::string_view ip;
    std::string_view method;
    std::string_view time;
    std::string_view url;
    std::string_view location;
    std::string_view userAgent;
};

class VisitorTable {
public:
    VisitorTable();
    ~VisitorTable();
    VisitorTable(const VisitorTable&) = delete;
    VisitorTable& operator=(const VisitorTable&) = delete;

    // Appends a copy of the record; gives the number of records of its `ip` afterwards.
    std::int64_t append(const VisitorRecordView& record);
    std::size_t size() const;
    VisitorRecord at(std::size_t index) const;  // index < size()
    // Number of records whose ip equals `ip` byte for byte.
    std::int64_t countVisits(std::string_view ip) const;
    // Indices of the records of `ip` below `limit`, in reading order.
    std::vector<std::size_t> recordsOf(std::string_view ip, std::size_t limit) const;
    void clear();

private:
    struct Impl;
    Impl* impl_;
};

inline std::int64_t countVisits(const VisitorTable& table, std::string_view ip) {
    return table.countVisits(ip);
}

}  // namespace orvex
