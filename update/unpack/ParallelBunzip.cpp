#include "update/unpack/ParallelBunzip.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "update/unpack/BZip2Failure.h"
#include "update/unpack/BlockDecoder.h"
#include "update/unpack/DecodeThreads.h"

namespace {

constexpr uint64_t HeaderBits = 32;  // "BZh" and the level
// Input is taken in pieces of this size, so a caller may feed a whole archive at once.
constexpr size_t FeedPiece = 256 * 1024;

}  // namespace

struct ParallelBunzip::Sync {
    std::mutex mutex;
    std::condition_variable changed;
};

// One block to decode, from one candidate boundary to a later one.
struct ParallelBunzip::Job {
    // Set before the job is posted, then left alone.
    uint64_t start = 0;  // bits of the stream
    uint64_t end = 0;
    uint32_t crc = 0;    // the CRC the block's header gives
    char level = '9';
    size_t outputLimit = 0;
    std::shared_ptr<Sync> sync;
    std::vector<uint8_t> source;  // the stream's bytes holding bits [start, end); the decoding thread's

    // Guarded by sync->mutex.
    enum class State { Pending, Running, Done } state = State::Pending;
    bool cancelled = false;
    std::deque<std::vector<char>> output;
    size_t buffered = 0;
    BlockDecoder::Result result{BlockDecoder::Outcome::Stopped, 0};
    std::exception_ptr error;

    // The writer's own: part of the output is already written.
    bool delivered = false;
};

namespace {

using Job = ParallelBunzip::Job;

bool Claim(Job& job) {
    std::lock_guard<std::mutex> lock(job.sync->mutex);
    if (job.state != Job::State::Pending || job.cancelled)
        return false;
    job.state = Job::State::Running;
    return true;
}

// Decodes a claimed job. Its output waits in the job; a thread decoding ahead waits while the
// job holds outputLimit bytes, the writer decoding its own head block (drain) writes them.
void RunJob(Job& job, BlockDecoder& decoder, const std::function<void()>& drain) {
    BlockDecoder::Result result{BlockDecoder::Outcome::Stopped, 0};
    std::exception_ptr error;
    try {
        const WrappedBlock block =
            WrapBlock(job.source.data(), static_cast<unsigned>(job.start % 8), job.end - job.start, job.level, job.crc);
        std::vector<uint8_t>().swap(job.source);
        result = decoder.Decode(block, [&](std::vector<char>&& chunk) {
            std::unique_lock<std::mutex> lock(job.sync->mutex);
            if (job.cancelled)
                return false;
            job.buffered += chunk.size();
            job.output.push_back(std::move(chunk));
            job.sync->changed.notify_all();
            if (drain) {
                if (job.buffered >= job.outputLimit) {
                    lock.unlock();
                    drain();
                }
                return true;
            }
            job.sync->changed.wait(lock, [&] { return job.cancelled || job.buffered < job.outputLimit; });
            return !job.cancelled;
        });
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(job.sync->mutex);
    job.state = Job::State::Done;
    job.result = result;
    job.error = error;
    job.sync->changed.notify_all();
}

}  // namespace

ParallelBunzip::ParallelBunzip(std::string archive, Sink sink, DecodeThreads* threads)
    : ParallelBunzip(std::move(archive), std::move(sink), threads, Limits{}) {}

ParallelBunzip::ParallelBunzip(std::string archive, Sink sink, DecodeThreads* threads, Limits limits)
    : archive_(std::move(archive)),
      sink_(std::move(sink)),
      threads_(threads),
      limits_(limits),
      sync_(std::make_shared<Sync>()),
      scanner_(HeaderBits),
      head_(HeaderBits) {
    limits_.blockOutput = std::max<size_t>(limits_.blockOutput, 1);
}

ParallelBunzip::~ParallelBunzip() { CancelAll(); }

template <class Body> void ParallelBunzip::Guarded(Body body) {
    if (failure_)
        std::rethrow_exception(failure_);
    try {
        body();
    } catch (...) {
        failure_ = std::current_exception();
        CancelAll();
        throw;
    }
}

void ParallelBunzip::Feed(const void* data, size_t size) {
    Guarded([&] {
        if (finished_)
            throw std::logic_error("bzip2 input fed after its end: " + archive_);
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (size > 0) {
            if (ended_)
                FailTrailing();
            const size_t piece = std::min(size, FeedPiece);
            Take(bytes, piece);
            bytes += piece;
            size -= piece;
            ServeReady();
            while (!ended_ && Backpressured() && ServeOne()) {
            }
        }
    });
}

void ParallelBunzip::Finish() {
    Guarded([&] {
        if (finished_)
            return;
        finished_ = true;
        if (total_ < 4)
            FailCutShort();
        Scan(true);
        Spawn();
        while (!ended_)
            ServeOne();
    });
}

void ParallelBunzip::Take(const uint8_t* data, size_t size) {
    // The header as libbz2 reads it: a wrong byte is refused at once.
    static const char Header[] = "BZh";
    while (total_ < 4 && size > 0) {
        const uint8_t byte = *data;
        const bool good = total_ < 3 ? byte == static_cast<uint8_t>(Header[total_]) : byte >= '1' && byte <= '9';
        if (!good)
            FailBZip2("Cannot decompress", archive_, BZ_DATA_ERROR_MAGIC);
        if (total_ == 3)
            level_ = static_cast<char>(byte);
        held_.push_back(byte);
        ++total_;
        ++data;
        --size;
    }
    if (size == 0 && total_ <= 4)
        return;
    // Drop what no block and no scan needs any more, once that is most of the buffer.
    const uint64_t keep = std::min(head_ / 8, scanner_.NextByte());
    const size_t dead = static_cast<size_t>(keep - heldBase_);
    if (dead >= 64 * 1024 && dead >= held_.size() / 2) {
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(dead));
        heldBase_ = keep;
    }
    held_.insert(held_.end(), data, data + size);
    total_ += size;
    Scan(false);
    Spawn();
}

void ParallelBunzip::Scan(bool final) {
    found_.clear();
    scanner_.Scan(held_.data(), heldBase_, held_.size(), final, found_);
    marks_.insert(marks_.end(), found_.begin(), found_.end());
}

size_t ParallelBunzip::BlocksAhead() const {
    if (limits_.blocksAhead > 0)
        return limits_.blocksAhead;
    return threads_ ? threads_->Count() + 2 : 1;
}

// Starts decoding the next blocks between candidates, as far as the limit allows.
void ParallelBunzip::Spawn() {
    while (!ended_ && jobs_.size() < BlocksAhead() && spawnIndex_ + 1 < marks_.size()) {
        const BlockMark from = marks_[spawnIndex_];
        const BlockMark to = marks_[spawnIndex_ + 1];
        ++spawnIndex_;
        if (from.endOfStream || from.bit < head_)
            continue;
        jobs_.push_back(MakeJob(from.bit, to.bit));
    }
}

std::shared_ptr<Job> ParallelBunzip::MakeJob(uint64_t start, uint64_t end) {
    auto job = std::make_shared<Job>();
    job->start = start;
    job->end = end;
    // The block's CRC follows its magic; both candidates' bits are in the buffer.
    job->crc = BitsAt(start + 48, 32);
    job->level = level_;
    job->outputLimit = limits_.blockOutput;
    job->sync = sync_;
    job->source.assign(HeldAt(start / 8), HeldAt((end + 7) / 8));
    if (threads_) {
        threads_->Post([job](BlockDecoder& decoder) {
            if (Claim(*job))
                RunJob(*job, decoder, nullptr);
        });
    }
    return job;
}

// The job for the head's block: decoding ahead made it, or the head's earlier tries ran past a
// false boundary and the next candidate is tried.
Job* ParallelBunzip::HeadJob() {
    Spawn();
    if (!jobs_.empty() && jobs_.front()->start == head_)
        return jobs_.front().get();
    if (tried_ <= head_)
        return nullptr;
    for (const BlockMark& mark : marks_) {
        if (mark.bit > tried_) {
            jobs_.push_front(MakeJob(head_, mark.bit));
            return jobs_.front().get();
        }
    }
    return nullptr;
}

uint64_t ParallelBunzip::HeldPastHead() const { return total_ > head_ / 8 ? total_ - head_ / 8 : 0; }

bool ParallelBunzip::HeadHasMark() const { return !marks_.empty() && marks_.front().bit == head_; }

bool ParallelBunzip::HeadIsEnd() const { return HeadHasMark() && marks_.front().endOfStream; }

bool ParallelBunzip::Backpressured() const {
    const bool moreToStart = spawnIndex_ + 1 < marks_.size();
    return (jobs_.size() >= BlocksAhead() && moreToStart) || HeldPastHead() >= limits_.heldInput;
}

// Writes whatever is ready, in order, without waiting.
void ParallelBunzip::ServeReady() {
    while (!ended_) {
        if (HeadIsEnd()) {
            EndStream();
            return;
        }
        if (!HeadHasMark() && scanner_.Passed(head_))
            FailFromHead();
        if (!HeadJob())
            return;
        const std::shared_ptr<Job> job = jobs_.front();
        if (Serve(job, false) == Step::Waiting)
            return;
    }
}

// Writes the head's block (or reads the stream's end), waiting as long as it takes; false when
// that needs input not fed yet.
bool ParallelBunzip::ServeOne() {
    for (;;) {
        if (ended_)
            return true;
        if (HeadIsEnd())
            return EndStream();
        // The first block's magic must follow the header; libbz2 says what else is there.
        if (!HeadHasMark() && scanner_.Passed(head_))
            FailFromHead();
        if (!HeadJob()) {
            if (finished_ || HeldPastHead() >= limits_.heldInput)
                FailFromHead();
            return false;
        }
        const std::shared_ptr<Job> job = jobs_.front();
        if (Serve(job, true) == Step::Moved)
            return true;
    }
}

ParallelBunzip::Step ParallelBunzip::Serve(const std::shared_ptr<Job>& job, bool block) {
    std::unique_lock<std::mutex> lock(sync_->mutex);
    for (;;) {
        if (job->state == Job::State::Pending) {
            if (!block && threads_)
                return Step::Waiting;
            job->state = Job::State::Running;
            lock.unlock();
            RunJob(*job, OwnDecoder(), [&] { DrainInline(*job); });
            lock.lock();
            continue;
        }
        if (job->state == Job::State::Running && job->buffered >= job->outputLimit) {
            // A long block at the head: written as it comes.
            std::deque<std::vector<char>> chunks = std::move(job->output);
            job->output.clear();
            job->buffered = 0;
            sync_->changed.notify_all();
            lock.unlock();
            job->delivered = true;
            Deliver(chunks);
            lock.lock();
            continue;
        }
        if (job->state == Job::State::Done)
            break;
        if (!block)
            return Step::Waiting;
        sync_->changed.wait(lock);
    }
    std::deque<std::vector<char>> chunks = std::move(job->output);
    job->output.clear();
    job->buffered = 0;
    const BlockDecoder::Result result = job->result;
    const std::exception_ptr error = job->error;
    lock.unlock();

    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const BZip2Error& e) {
            FailBZip2("Cannot start decompressing", archive_, e.Code);
        }
    }
    switch (result.outcome) {
    case BlockDecoder::Outcome::Complete:
        Deliver(chunks);
        combined_ = ((combined_ << 1) | (combined_ >> 31)) ^ job->crc;
        head_ = job->end;
        tried_ = 0;
        jobs_.pop_front();
        DropBefore();
        return Step::Moved;
    case BlockDecoder::Outcome::Damaged:
        FailDamaged(result.code);
    case BlockDecoder::Outcome::Misfit:
        // Part of a block that does not end here is already written: no other end can undo it.
        if (job->delivered)
            FailDamaged(BZ_DATA_ERROR);
        tried_ = job->end;
        jobs_.pop_front();
        return Step::Retry;
    default:
        FailDamaged(BZ_DATA_ERROR);
    }
}

void ParallelBunzip::DrainInline(Job& job) {
    std::deque<std::vector<char>> chunks;
    {
        std::lock_guard<std::mutex> lock(sync_->mutex);
        chunks = std::move(job.output);
        job.output.clear();
        job.buffered = 0;
    }
    job.delivered = true;
    Deliver(chunks);
}

void ParallelBunzip::Deliver(std::deque<std::vector<char>>& chunks) {
    for (const std::vector<char>& chunk : chunks) {
        sink_(chunk.data(), chunk.size());
        written_ += chunk.size();
    }
    chunks.clear();
}

// At the end-of-stream magic: its CRC must be that of the blocks, and nothing may follow.
bool ParallelBunzip::EndStream() {
    const uint64_t crcEnd = head_ + 80;
    if (total_ * 8 < crcEnd) {
        if (finished_)
            FailCutShort();
        return false;
    }
    if (BitsAt(head_ + 48, 32) != combined_)
        FailDamaged(BZ_DATA_ERROR);
    ended_ = true;
    CancelAll();
    if (total_ > (crcEnd + 7) / 8)
        FailTrailing();
    held_.clear();
    held_.shrink_to_fit();
    heldBase_ = total_;
    return true;
}

// The candidates and blocks before the head were false boundaries.
void ParallelBunzip::DropBefore() {
    while (!jobs_.empty() && jobs_.front()->start < head_) {
        {
            std::lock_guard<std::mutex> lock(sync_->mutex);
            jobs_.front()->cancelled = true;
        }
        jobs_.pop_front();
    }
    sync_->changed.notify_all();
    while (!marks_.empty() && marks_.front().bit < head_) {
        marks_.pop_front();
        if (spawnIndex_ > 0)
            --spawnIndex_;
    }
}

void ParallelBunzip::CancelAll() noexcept {
    try {
        std::lock_guard<std::mutex> lock(sync_->mutex);
        for (const std::shared_ptr<Job>& job : jobs_)
            job->cancelled = true;
    } catch (...) {
    }
    sync_->changed.notify_all();
    jobs_.clear();
}

uint32_t ParallelBunzip::BitsAt(uint64_t bit, unsigned count) const {
    uint64_t value = 0;
    for (uint64_t b = bit; b < bit + count; ++b)
        value = (value << 1) | ((*HeldAt(b / 8) >> (7 - b % 8)) & 1);
    return static_cast<uint32_t>(value);
}

BlockDecoder& ParallelBunzip::OwnDecoder() {
    // Not thread_local: with mingw-w64 a thread's thread_local objects are destroyed after the
    // thread's TLS memory is freed, so a destructor that frees blocks crashes at thread exit.
    if (!ownDecoder_)
        ownDecoder_ = std::make_unique<BlockDecoder>();
    return *ownDecoder_;
}

// No candidate makes the head's block: libbz2, reading on from the head as far as the input
// goes, says what is wrong, just as it would have reading the whole archive.
void ParallelBunzip::FailFromHead() {
    const uint64_t bits = total_ * 8 > head_ ? total_ * 8 - head_ : 0;
    const WrappedBlock rest = WrapOpen(HeldAt(std::min(head_ / 8, total_)), static_cast<unsigned>(head_ % 8), bits, level_);
    BlockDecoder::Result result{BlockDecoder::Outcome::Stopped, 0};
    try {
        result = OwnDecoder().Decode(rest, [](std::vector<char>&&) { return true; });
    } catch (const BZip2Error& e) {
        FailBZip2("Cannot start decompressing", archive_, e.Code);
    }
    if (result.outcome == BlockDecoder::Outcome::Damaged)
        FailDamaged(result.code);
    if (result.outcome == BlockDecoder::Outcome::NeedsInput && finished_)
        FailCutShort();
    // A block longer than the input kept, or a stream libbz2 would end where no candidate was.
    FailDamaged(BZ_DATA_ERROR);
}

void ParallelBunzip::FailDamaged(int code) { FailBZip2("Cannot decompress", archive_, code); }

void ParallelBunzip::FailCutShort() {
    FailBZip2("The archive ends before its compressed stream does", archive_, BZ_UNEXPECTED_EOF);
}

void ParallelBunzip::FailTrailing() {
    FailBZip2("Data after the end of the compressed stream", archive_, BZ_SEQUENCE_ERROR);
}
