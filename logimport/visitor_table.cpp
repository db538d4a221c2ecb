#include "logimport/visitor_table.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace orvex {

struct VisitorTable::Impl {
    mutable std::mutex mutex;
    std::vector<VisitorRecord> records;
    std::unordered_map<std::string, std::vector<std::size_t>> byIp;
};

VisitorTable::VisitorTable() : impl_(new Impl) {}
VisitorTable::~VisitorTable() { delete impl_; }

std::int64_t VisitorTable::append(const VisitorRecordView& r) {
    std::lock_guard lock(impl_->mutex);
    impl_->records.push_back(VisitorRecord{Text(r.ip), Text(r.method), Text(r.time), Text(r.url),
                                           Text(r.location), Text(r.userAgent)});
    auto& list = impl_->byIp[std::string(r.ip)];
    list.push_back(impl_->records.size() - 1);
    return static_cast<std::int64_t>(list.size());
}

std::size_t VisitorTable::size() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records.size();
}

VisitorRecord VisitorTable::at(std::size_t index) const {
    std::lock_guard lock(impl_->mutex);
    return index < impl_->records.size() ? impl_->records[index] : VisitorRecord{};
}

std::int64_t VisitorTable::countVisits(std::string_view ip) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->byIp.find(std::string(ip));
    return it == impl_->byIp.end() ? 0 : static_cast<std::int64_t>(it->second.size());
}

std::vector<std::size_t> VisitorTable::recordsOf(std::string_view ip, std::size_t limit) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::size_t> out;
    const auto it = impl_->byIp.find(std::string(ip));
    if (it != impl_->byIp.end()) {
        for (std::size_t i : it->second) {
            if (i < limit) {
                out.push_back(i);
            }
        }
    }
    return out;
}

void VisitorTable::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->records.clear();
    impl_->records.shrink_to_fit();
    impl_->byIp.clear();
}

}  // namespace orvex
