#include "text/byte_source.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "text/inflate_stream.h"
#include "text/line_reader.h"
#include "text/processor_features.h"

namespace orvex {

namespace {

constexpr std::size_t kInputSize = 1 << 16;
constexpr std::size_t kOutputSize = 1 << 18;

bool seekToStart(std::FILE* file) {
    std::clearerr(file);
    return std::fseek(file, 0, SEEK_SET) == 0;
}

}  // namespace

// Decompresses into a buffer of its own and hands out only what is known to be complete: all
// of it after the end of a member, otherwise up to the last line feed (or the whole buffer
// when it holds a single line longer than the buffer).
class ByteSource::Inflater {
  public:
    explicit Inflater(std::FILE* file, std::string_view firstBytes)
        : file_(file), input_(kInputSize), output_(kOutputSize) {
        if (!stream_.ready()) {
            state_ = State::Damaged;
        }
        std::memcpy(input_.data(), firstBytes.data(), firstBytes.size());
        inAvail_ = firstBytes.size();
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    std::size_t read(char* out, std::size_t size) {
        if (released_ == 0) {
            if (state_ == State::Damaged || state_ == State::Ended) {
                return 0;
            }
            fill();
        }
        const std::size_t n = std::min(size, released_);
        std::memcpy(out, output_.data() + begin_, n);
        begin_ += n;
        released_ -= n;
        handedOut_ += static_cast<std::int64_t>(n);
        return n;
    }

    std::int64_t handedOut() const { return handedOut_; }
    bool damaged() const { return state_ == State::Damaged; }

    // Back to the first byte of the file.
    bool restart() {
        if (!stream_.ready() || !seekToStart(file_)) {
            return false;
        }
        stream_.reset();
        inBegin_ = inAvail_ = 0;
        begin_ = end_ = released_ = 0;
        handedOut_ = 0;
        state_ = State::InMember;
        return true;
    }

  private:
    enum class State { InMember, BetweenMembers, Ended, Damaged };

    // Reads more of the file behind the unread input; false when nothing came.
    bool readInput() {
        if (inAvail_ > 0 && inBegin_ > 0) {
            std::memmove(input_.data(), input_.data() + inBegin_, inAvail_);
        }
        inBegin_ = 0;
        forgetEndOfFile(file_);  // a file that grew since the last end of file is read on
        const std::size_t got =
            std::fread(input_.data() + inAvail_, 1, input_.size() - inAvail_, file_);
        inAvail_ += got;
        return got > 0;
    }

    void fill() {
        if (begin_ > 0) {
            std::memmove(output_.data(), output_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        std::size_t memberEnd = 0;  // end of the bytes of the last member that ended here
        while (end_ < output_.size()) {
            if (state_ == State::BetweenMembers) {
                // Another member follows only when its magic bytes do.
                while (inAvail_ < 2 && readInput()) {
                }
                const unsigned char* next = input_.data() + inBegin_;
                if (inAvail_ < 2) {
                    if (inAvail_ == 1 && next[0] != 0x1F) {
                        state_ = State::Ended;
                    }
                    break;
                }
                if (next[0] != 0x1F || next[1] != 0x8B) {
                    state_ = State::Ended;  // trailing bytes, ignored
                    break;
                }
                stream_.reset();
                state_ = State::InMember;
            }
            if (inAvail_ == 0 && !readInput()) {
                break;  // the end of the file as it is now
            }
            std::size_t consumed = 0;
            std::size_t produced = 0;
            const InflateStream::Step step =
                stream_.step(input_.data() + inBegin_, inAvail_, consumed, output_.data() + end_,
                             output_.size() - end_, produced);
            inBegin_ += consumed;
            inAvail_ -= consumed;
            end_ += produced;
            if (step == InflateStream::Step::kMemberEnd) {
                state_ = State::BetweenMembers;
                memberEnd = end_;
            } else if (step == InflateStream::Step::kDamaged) {
                state_ = State::Damaged;
                break;
            } else if (consumed == 0 && produced == 0) {
                // Nothing taken of the input at hand (a header cut short): it needs more. A
                // header longer than the whole input buffer (64 KiB, which no gzip writes)
                // counts as damage.
                if (inAvail_ == input_.size()) {
                    state_ = State::Damaged;
                    break;
                }
                if (!readInput()) {
                    break;  // the end of the file as it is now
                }
            }
        }
        // Everything decompressed before a member's end is complete; otherwise only whole
        // lines are handed out.
        std::size_t complete = end_;
        if (state_ == State::InMember || state_ == State::Damaged) {
            const std::size_t lastLf = std::string_view(output_.data(), end_).rfind('\n');
            if (lastLf != std::string_view::npos) {
                complete = lastLf + 1;
            } else if (end_ < output_.size() || state_ == State::Damaged) {
                complete = 0;
            }
            complete = std::max(complete, memberEnd);
        }
        released_ = complete;
        if (state_ == State::Damaged) {
            end_ = complete;  // what follows the last line feed is lost
        }
    }

    std::FILE* file_;
    InflateStream stream_;
    State state_ = State::InMember;
    std::vector<unsigned char> input_;
    std::size_t inBegin_ = 0;  // first byte of input_ not yet taken by the inflater
    std::size_t inAvail_ = 0;  // bytes from inBegin_ not yet taken
    std::vector<char> output_;
    std::size_t begin_ = 0;     // first byte not yet handed out
    std::size_t end_ = 0;       // end of the decompressed bytes
    std::size_t released_ = 0;  // bytes from begin_ that may be handed out
    std::int64_t handedOut_ = 0;
};

// Decompresses on a thread of its own, up to kBlocks blocks ahead of the reads. It looks at
// the end of the file only when asked to, as the reads in place do: once it found no bytes,
// it waits until a read has taken every block and asks again; that read then gives what the
// new look found, or nothing.
class ByteSource::ReadAhead {
  public:
    explicit ReadAhead(Inflater& inflater) : inflater_(inflater) {
        thread_ = std::thread([this] { produce(); });
    }
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    std::size_t read(char* out, std::size_t size) {
        if (at_ == current_.size() && !takeBlock()) {
            return 0;
        }
        const std::size_t n = std::min(size, current_.size() - at_);
        std::memcpy(out, current_.data() + at_, n);
        at_ += n;
        return n;
    }

    bool damaged() const {
        std::lock_guard lock(mutex_);
        return damaged_;
    }

  private:
    static constexpr std::size_t kBlocks = 4;
    static constexpr std::size_t kBlockSize = kOutputSize;

    // The next block into current_; false when the file has no more bytes now.
    bool takeBlock() {
        std::unique_lock lock(mutex_);
        bool lookedAgain = false;
        for (;;) {
            if (!blocks_.empty()) {
                spare_.push_back(std::move(current_));
                current_ = std::move(blocks_.front());
                blocks_.pop_front();
                at_ = 0;
                wake_.notify_all();
                return true;
            }
            if (dry_) {
                if (lookedAgain) {
                    return false;
                }
                dry_ = false;  // look at the end of the file once more, now
                lookedAgain = true;
                wake_.notify_all();
            }
            ready_.wait(lock, [&] { return !blocks_.empty() || dry_; });
        }
    }

    void produce() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (!dry_ && blocks_.size() < kBlocks); });
            if (stop_) {
                return;
            }
            std::string block;
            if (!spare_.empty()) {
                block = std::move(spare_.back());
                spare_.pop_back();
            }
            lock.unlock();
            block.resize(kBlockSize);
            block.resize(readAvailable(
                [&](char* out, std::size_t size) { return inflater_.read(out, size); },
                block.data(), block.size()));
            const std::size_t n = block.size();
            const bool damaged = inflater_.damaged();
            lock.lock();
            damaged_ = damaged;
            if (n == 0) {
                dry_ = true;
                spare_.push_back(std::move(block));
            } else {
                blocks_.push_back(std::move(block));
            }
            ready_.notify_all();
        }
    }

    Inflater& inflater_;  // used by the thread alone while it runs
    mutable std::mutex mutex_;
    std::condition_variable wake_;   // for the thread: room for a block, a new look, or stop
    std::condition_variable ready_;  // for the reads: a block, or no bytes now
    std::deque<std::string> blocks_;
    std::vector<std::string> spare_;  // emptied blocks, their room kept
    bool dry_ = false;                // the last look found no bytes
    bool damaged_ = false;
    bool stop_ = false;
    std::string current_;  // the block being read (the reads' own)
    std::size_t at_ = 0;
    std::thread thread_;  // last: started once everything else is ready
};

ByteSource::ByteSource(std::FILE* file, Decompression decompression)
    : file_(file),
      ahead_(decompression == Decompression::kAhead ||
             (decompression == Decompression::kChosen && InflateStream::worthAThread() &&
              usableProcessors() > 1)) {
    decide();
}

ByteSource::~ByteSource() = default;

void ByteSource::decide() {
    if (kind_ != Kind::Undecided || file_ == nullptr) {
        return;
    }
    forgetEndOfFile(file_);
    char bytes[2];
    const std::size_t want = 2 - prefix_.size();
    prefix_.append(bytes, std::fread(bytes, 1, want, file_));
    if (prefix_.size() == 2 && static_cast<unsigned char>(prefix_[0]) == 0x1F &&
        static_cast<unsigned char>(prefix_[1]) == 0x8B) {
        kind_ = Kind::Gzip;
        inflater_ = std::make_unique<Inflater>(file_, prefix_);
        prefix_.clear();
    } else if (!prefix_.empty()) {
        kind_ = Kind::Plain;  // a file of one byte is not compressed
    }
}

std::size_t ByteSource::read(char* out, std::size_t size) {
    if (file_ == nullptr || size == 0) {
        return 0;
    }
    decide();
    if (kind_ == Kind::Gzip) {
        if (ahead_ && readAhead_ == nullptr) {
            readAhead_ = std::make_unique<ReadAhead>(*inflater_);
        }
        return readAhead_ != nullptr ? readAhead_->read(out, size) : inflater_->read(out, size);
    }
    if (kind_ == Kind::Undecided) {  // an empty file so far
        return 0;
    }
    std::size_t n = 0;
    if (!prefix_.empty()) {
        n = std::min(size, prefix_.size());
        std::memcpy(out, prefix_.data(), n);
        prefix_.erase(0, n);
        if (n == size) {
            return n;
        }
    }
    forgetEndOfFile(file_);  // a file that grew since the last end of file is read on
    return n + std::fread(out + n, 1, size - n, file_);
}

void ByteSource::seek(std::int64_t offset) {
    if (file_ == nullptr) {
        return;
    }
    offset = std::max<std::int64_t>(offset, 0);
    decide();
    if (kind_ == Kind::Gzip) {
        // Blocks decompressed ahead and not read are dropped with the thread (stopped here,
        // before the inflater is touched): the bytes are counted again from the start.
        const bool droppedBlocks = readAhead_ != nullptr;
        readAhead_.reset();
        if ((droppedBlocks || offset < inflater_->handedOut()) && !inflater_->restart()) {
            return;
        }
        std::vector<char> scratch(kOutputSize);
        while (inflater_->handedOut() < offset) {
            const std::int64_t left = offset - inflater_->handedOut();
            if (inflater_->read(scratch.data(),
                                static_cast<std::size_t>(std::min<std::int64_t>(
                                    left, static_cast<std::int64_t>(scratch.size())))) == 0) {
                break;
            }
        }
        return;
    }
    prefix_.clear();
    if (kind_ == Kind::Undecided) {
        // An empty file so far: decide from the start when bytes arrive.
        seekToStart(file_);
        if (offset == 0) {
            return;
        }
        kind_ = Kind::Plain;
    }
    seekOpenFile(file_, offset);
}

bool ByteSource::damaged() const {
    if (readAhead_ != nullptr) {
        return readAhead_->damaged();
    }
    return inflater_ != nullptr && inflater_->damaged();
}

}  // namespace orvex
