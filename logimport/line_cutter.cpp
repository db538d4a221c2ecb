#include "logimport/line_cutter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "text/prefetch.h"
#include "text/processor_features.h"

namespace orvex {

Text LineCutter::Batch::giveBackBytes(std::string_view keep) {
    Text kept;
    const char* data = bytes_.data();
    if (keep.size() > kLongLineBytes && keep.data() >= data &&
        keep.data() + keep.size() <= data + bytes_.size() &&
        bytes_.size() - keep.size() <= bytes_.size() / 8) {
        const auto offset = static_cast<std::size_t>(keep.data() - data);
        kept = std::move(bytes_);
        kept.erase(0, offset);
        kept.resize(keep.size());
    }
    std::string().swap(bytes_);
    return kept;
}

LineCutter::LineCutter(LineReader& reader, Threads threads, std::uint64_t narrowPlaces)
    : reader_(reader),
      narrowPlaces_(std::min(narrowPlaces, kNarrowPlaces)),
      numbers_{TextInterner(),  TextInterner(kNumberedTexts),
               TextInterner(0), TextInterner(kNumberedTexts),
               TextInterner(0), TextInterner(kNumberedTexts)} {
    if (threads == Threads::kChosen) {
        threads = usableProcessors() > 1 ? Threads::kHelper : Threads::kCallerOnly;
    }
    if (threads == Threads::kHelper) {
        claimAhead_ = processorHasPrefetchForWrite();
        thread_ = std::jthread([this](std::stop_token stop) { produce(stop); });
    }
}

LineCutter::~LineCutter() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

LineCutter::Batch* LineCutter::next(std::stop_token stop) {
    if (!thread_.joinable()) {
        return nextOnThisThread(stop);
    }
    std::unique_lock lock(mutex_);
    if (current_) {
        free_.push_back(std::move(current_));
        if (full_.empty()) {
            batchTaken_.notify_all();  // every line read so far is handled
        }
    }
    // Once the batches are used up, the worker waits until a few are ready (or the reader has
    // come to the end of the data for now): it then handles them in one go, rather than
    // waking for every batch while the reader is slower. While any is ready it goes on, so
    // the reader, which waits for the queue to run low, is never waited for in turn.
    if (full_.empty()) {
        batchesReady_.wait(lock, stop, [&] {
            return finished_ || full_.size() >= kResumeBatches || (atEnd_ && !full_.empty());
        });
    }
    if (stop.stop_requested() || full_.empty()) {
        return nullptr;
    }
    current_ = std::move(full_.front());
    full_.pop_front();
    if (full_.size() <= kResumeReading) {
        batchTaken_.notify_all();
    }
    lock.unlock();
    // Numbered here, on the taking thread (its addresses were numbered by the helper): the
    // two threads then take about equal shares of the work per line.
    numberTexts(*current_);
    return current_.get();
}

bool LineCutter::fill(Batch& batch) {
    while (batch.lines_.size() < kBatchLines) {
        std::string_view line;
        bool longLine = false;
        // The usual line is cut where it was read, then copied into the batch: the batch's
        // memory was last read by the thread that handles the batches, often on another
        // core, and nothing here waits for the copy to arrive there. Its end is found as it
        // is mapped, in one pass over its bytes.
        const std::size_t newline = lineMap_.mapThroughNewline(reader_.aheadBytes());
        if (newline != std::string_view::npos) {
            add(batch, reader_.takeAheadLine(newline), false, &lineMap_);
        } else if (reader_.takeBufferedLine(line)) {
            add(batch, line, false);
        } else {
            // Any other line is read straight into the batch: it is held once, however long.
            const std::size_t base = batch.bytes_.size();
            if (!reader_.appendLine(batch.bytes_)) {
                batch.bytes_.resize(base);
                return false;
            }
            longLine = batch.bytes_.size() - base > kLongLineBytes;
            add(batch, std::string_view(batch.bytes_).substr(base), true);
        }
        if (longLine) {
            batch.endsWithLongLine_ = true;
            if (fields_.userAgentStorage.capacity() > kLongLineBytes) {
                std::string().swap(fields_.userAgentStorage);  // nor is it kept here
            }
            break;
        }
    }
    return true;
}

void LineCutter::produce(std::stop_token stop) {
    bool lookedAgain = false;
    while (!stop.stop_requested()) {
        std::unique_ptr<Batch> batch = takeFree(stop);
        if (!batch) {
            break;
        }
        const bool more = fill(*batch);
        numberAddresses(*batch);
        const bool empty = batch->lines_.empty();
        {
            std::lock_guard lock(mutex_);
            atEnd_ = !more;
            if (!empty) {
                lookedAgain = false;
                full_.push_back(std::move(batch));
            } else {
                free_.push_back(std::move(batch));
            }
            if (atEnd_ || full_.size() >= kResumeBatches) {
                batchesReady_.notify_all();
            }
        }
        if (!more) {
            if (reader_.endOfText() || (empty && lookedAgain)) {
                break;
            }
            // The end of the file as it is now: once the worker has handled every line, look
            // once more.
            std::unique_lock lock(mutex_);
            batchTaken_.wait(lock, stop, [&] { return full_.empty() && !current_; });
            lookedAgain = true;
        }
    }
    std::lock_guard lock(mutex_);
    finished_ = true;
    batchesReady_.notify_all();
}

// The same as next() and produce() together, in the order a one-thread loop takes: every line
// read so far is handled before the end of the data is looked at once more.
LineCutter::Batch* LineCutter::nextOnThisThread(std::stop_token stop) {
    if (current_) {
        free_.push_back(std::move(current_));
    }
    while (!finished_ && !stop.stop_requested()) {
        std::unique_ptr<Batch> batch = takeFree(stop);
        if (!batch) {
            break;
        }
        const bool more = fill(*batch);
        if (!batch->lines_.empty()) {
            // The next call reads on once every line of this batch is handled, as the helper
            // does after the end of the data.
            lookedAgain_ = !more;
            finished_ = !more && reader_.endOfText();
            numberAddresses(*batch);
            numberTexts(*batch);
            current_ = std::move(batch);
            return current_.get();
        }
        free_.push_back(std::move(batch));
        if (!more) {
            finished_ = reader_.endOfText() || lookedAgain_;
            lookedAgain_ = true;
        }
    }
    return nullptr;
}

std::unique_ptr<LineCutter::Batch> LineCutter::takeFree(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (full_.size() >= kQueuedBatches) {
        batchTaken_.wait(lock, stop, [&] { return full_.size() <= kResumeReading; });
    }
    if (stop.stop_requested()) {
        return nullptr;
    }
    std::unique_ptr<Batch> batch;
    if (free_.empty()) {
        batch = std::make_unique<Batch>();
    } else {
        batch = std::move(free_.back());
        free_.pop_back();
    }
    if (batch->bytes_.capacity() > kKeptBatchBytes) {
        std::string().swap(batch->bytes_);  // the room of a very long line is given back
    }
    batch->bytes_.clear();
    batch->lines_.clear();
    batch->wide_.clear();
    batch->addressKeys_.clear();
    batch->endsWithLongLine_ = false;
    if (claimAhead_) {
        claim(*batch, 0, kClaimedBytesAhead, 0, kClaimedLinesAhead);  // what add() claims ahead
    }
    return batch;
}

void LineCutter::numberAddresses(Batch& batch) {
    // The addresses of a big log are spread over tables of megabytes: the slot a line looks up
    // there is fetched a few lines ahead of its turn, so that the waits for memory overlap.
    // The numbers come out in reading order all the same.
    constexpr int ip = Batch::slotOf(kIp);
    const std::size_t lines = batch.lines_.size();
    for (std::size_t i = 0; i < lines + kAhead; ++i) {
        if (i >= kAhead) {
            const std::size_t line = i - kAhead;
            batch.lines_[line].number[ip] =
                addresses_.number(batch.textOf(line, kIp), batch.addressKeys_[line]);
        }
        if (i < lines) {
            addresses_.prefetch(batch.addressKeys_[i]);
        }
    }
}

void LineCutter::numberTexts(Batch& batch) {
    const std::size_t lines = batch.lines_.size();
    const auto textOf = [&](std::size_t i, RecordField field) { return batch.textOf(i, field); };
    constexpr int ip = Batch::slotOf(kIp);
    // A client mostly repeats its own method, URL and user agent, so the texts of its line
    // before are compared first (fetched ahead), which saves hashing them.
    for (std::size_t line = 0; line < std::min(lines, kTextsAhead); ++line) {
        ofAddress_.prefetch(batch.lines_[line].number[ip]);
    }
    for (std::size_t line = 0; line < lines; ++line) {
        if (line + kTextsAhead < lines) {
            ofAddress_.prefetch(batch.lines_[line + kTextsAhead].number[ip]);
        }
        std::uint32_t(&number)[Batch::kCutFields] = batch.lines_[line].number;
        const std::uint32_t address = number[ip];
        AddressTexts& last = (address != kNoTextId ? ofAddress_.grownTo(address) : noAddress_).last;
        number[Batch::slotOf(kMethod)] = numberOf(kMethod, textOf(line, kMethod), last.method);
        number[Batch::slotOf(kUrl)] = numberOf(kUrl, textOf(line, kUrl), last.url);
        number[Batch::slotOf(kUserAgent)] =
            numberOf(kUserAgent, textOf(line, kUserAgent), last.userAgent);
    }
}

namespace {

// Tells texts apart cheaply, reading at most sixteen of their bytes: equal texts always give
// the same fingerprint, and the top byte chooses a place among the recent texts.
std::uint64_t fingerprintOf(std::string_view text) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (text.size() >= 8) {
        std::memcpy(&first, text.data(), 8);
        std::memcpy(&last, text.data() + text.size() - 8, 8);
    } else {
        for (std::size_t i = 0; i < text.size(); ++i) {  // a method: no library call
            first |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        }
    }
    const std::uint64_t mixed = (first ^ text.size()) * 0x9E3779B97F4A7C15ull;
    return mixed ^ ((last * 0xC2B2AE3D27D4EB4Full) >> 7);
}

}  // namespace

std::uint32_t LineCutter::numberAnew(RecordField field, std::string_view text,
                                     std::uint32_t& last) {
    if (text.size() > kMaxNumberedSize) {
        return kNoTextId;
    }
    const std::uint64_t fingerprint = fingerprintOf(text);
    static_assert(kRecentSets == 256);
    std::array<RecentText, kRecentWays>& ways = recent_[field][fingerprint >> 56].ways;
    for (std::size_t way = 0; way < kRecentWays; ++way) {
        const RecentText found = ways[way];
        if (found.fingerprint == fingerprint && found.number != kNoTextId &&
            sameText(numbered_[field][found.number], text)) {
            std::copy_backward(ways.begin(), ways.begin() + way, ways.begin() + way + 1);
            ways[0] = found;
            return last = found.number;
        }
    }
    TextInterner& numbers = numbers_[field];
    const std::uint32_t number = numbers.intern(text);
    if (number != kNoTextId) {
        if (number == numbered_[field].size()) {
            numbered_[field].push_back(numbers.text(number));
        }
        last = number;
        std::copy_backward(ways.begin(), ways.end() - 1, ways.end());
        ways[0] = {fingerprint, number};
    }
    return number;
}

void LineCutter::add(Batch& batch, std::string_view line, bool inBatch, const LineMap* mapped) {
    if (mapped != nullptr) {
        extractFields(line, *mapped, fields_);
    } else {
        extractFields(line, fields_);
    }
    constexpr int kFields = Batch::kCutFields;
    static_assert(Batch::fieldOf(0) == kIp && Batch::fieldOf(1) == kMethod &&
                  Batch::fieldOf(2) == kTime && Batch::fieldOf(3) == kUrl &&
                  Batch::fieldOf(4) == kUserAgent);
    const std::string_view found[kFields] = {fields_.ip, fields_.method, fields_.time, fields_.url,
                                             fields_.userAgent};
    // The line's bytes are the batch's last ones: a line read elsewhere is copied (the texts
    // found stay where they are), one read into the batch is there already.
    if (!inBatch) {
        batch.bytes_.append(line);
    }
    const std::size_t base = batch.bytes_.size() - line.size();
    if (claimAhead_) {
        // As much as this line takes, that far ahead: with what takeFree claimed, every byte
        // up to kClaimedBytesAhead past the line's end.
        const std::size_t from = base + kClaimedBytesAhead;
        const std::size_t ahead = batch.lines_.size() + kClaimedLinesAhead;
        claim(batch, from, from + line.size(), ahead, ahead + 1);
    }
    Batch::Cut& cut = batch.lines_.emplace_back();
    // What is told from the texts themselves, before a text that is not a part of the line is
    // appended to the batch's bytes (which may move the line). Time stamps change too often to
    // be worth numbering: only a repeat of the line before's is told. The other fields are
    // numbered with the batch (numberAddresses, numberTexts).
    constexpr int time = Batch::slotOf(kTime);
    batch.addressKeys_.push_back(AddressNumbers::keyOf(found[Batch::slotOf(kIp)]));
    std::fill(std::begin(cut.number), std::end(cut.number), kNoTextId);
    if (haveLastTime_ && sameText(found[time], lastTime_)) {
        cut.number[time] = kSameAsBefore;
    } else {
        // A very long text is not kept for the comparison: it would be held twice.
        haveLastTime_ = found[time].size() <= kMaxNumberedSize;
        lastTime_.assign(haveLastTime_ ? found[time] : std::string_view());
    }
    // Where each field stands in the line; fields that are not a part of the line (a text
    // the extraction had to change) are appended after it.
    std::size_t offset[kFields] = {};
    std::size_t size[kFields];
    const auto lineStart = reinterpret_cast<std::uintptr_t>(line.data());
    unsigned outside = 0;  // a bit per field
    for (int field = 0; field < kFields; ++field) {
        const std::string_view part = found[field];
        size[field] = part.size();
        // The distance from the line's start, as an unsigned number: a text before the line
        // is as far outside as one past it.
        const std::size_t from = reinterpret_cast<std::uintptr_t>(part.data()) - lineStart;
        if (part.empty()) {
            offset[field] = 0;
        } else if (from <= line.size() && part.size() <= line.size() - from) {
            offset[field] = base + from;
        } else {
            outside |= 1U << field;
        }
        // Written in 32 bits as they are found (and once more below if a field is moved): the
        // places copied in one go afterwards were read as 16 bytes from two 8-byte stores,
        // which waits for the stores to reach the cache.
        cut.offset[field] = static_cast<std::uint32_t>(offset[field]);
        cut.size[field] = static_cast<std::uint32_t>(size[field]);
    }
    if (outside != 0) {
        // The line's bytes from here on are a part of no field.
        std::size_t unused = base;
        for (int field = 0; field < kFields; ++field) {
            if ((outside & (1U << field)) == 0 && !found[field].empty()) {
                unused = std::max(unused, offset[field] + size[field]);
            }
        }
        const std::size_t lineEnd = base + line.size();
        for (int field = 0; field < kFields; ++field) {
            if ((outside & (1U << field)) == 0) {
                continue;
            }
            if (found[field].size() <= lineEnd - unused) {
                // Over the bytes that no field uses (a user agent without its quotes fits
                // where it stood): a very long line is not held twice.
                offset[field] = unused;
                std::memcpy(batch.bytes_.data() + unused, found[field].data(), found[field].size());
                unused += found[field].size();
            } else {
                offset[field] = batch.bytes_.size();
                batch.bytes_ += found[field];
            }
            cut.offset[field] = static_cast<std::uint32_t>(offset[field]);
        }
    }
    // Every place ends within the batch's bytes: when they pass 32 bits, the line's places are
    // kept aside whole.
    if (batch.bytes_.size() > narrowPlaces_) [[unlikely]] {
        batch.keepAside(cut, offset, size);
    }
}

void LineCutter::claim(const Batch& batch, std::size_t from, std::size_t to, std::size_t firstLine,
                       std::size_t endLine) {
    // Only within the room the batch had when it was last used: a new batch has none yet (its
    // memory is fresh), and a grown one moved.
    const char* bytes = batch.bytes_.data();
    to = std::min(to, batch.bytes_.capacity());
    for (std::size_t at = from & ~std::size_t{63}; at < to; at += 64) {
        prefetchForWrite(bytes + at);
    }
    for (std::size_t line = firstLine; line < std::min(endLine, batch.lines_.capacity()); ++line) {
        prefetchForWrite(batch.lines_.data() + line);  // a cache line each
    }
    for (std::size_t line = (firstLine + 7) & ~std::size_t{7};
         line < std::min(endLine, batch.addressKeys_.capacity()); line += 8) {
        prefetchForWrite(batch.addressKeys_.data() + line);  // eight to a cache line
    }
}

void LineCutter::Batch::keepAside(Cut& cut, const std::size_t (&offset)[kCutFields],
                                  const std::size_t (&size)[kCutFields]) {
    cut.wide = static_cast<std::uint32_t>(wide_.size());
    WideCut& w = wide_.emplace_back();
    std::copy(std::begin(offset), std::end(offset), w.offset);
    std::copy(std::begin(size), std::end(size), w.size);
}

}  // namespace orvex
