#pragma once
// Unpacks one bzip2 stream on several cores. The blocks of a stream are independent: their
// starts are found ahead (BlockScanner), each is decoded apart with libbz2 on the shared
// DecodeThreads (BlockDecoder), and they are written out in order. A find that is no block
// boundary only fails as a candidate; each block's CRC and the stream's combined CRC are
// checked, so a false boundary or a damaged block is an error, never wrong output.
//
// Input is pushed as it comes (Feed, then Finish), so a download can feed it while it runs.
// Output reaches the sink on the caller's thread, in order, from inside Feed and Finish; Feed
// waits for the decoders when enough is ahead of the writer, so memory stays bounded. The
// errors are libbz2's, worded as BZip2Error naming the archive: data that is not bzip2 or is
// damaged ("Cannot decompress"), a stream cut short ("The archive ends before its compressed
// stream does"), anything after the stream's end, a second stream too ("Data after the end of
// the compressed stream"). After an error the sink has had part of the data, to be thrown away,
// and every further call raises the same error.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/unpack/BlockScanner.h"

class BlockDecoder;
class DecodeThreads;

class ParallelBunzip {
public:
    using Sink = std::function<void(const char* data, size_t size)>;

    struct Limits {
        // Blocks being decoded or waiting to be written at once; 0: the threads + 2 (1 without
        // threads).
        size_t blocksAhead = 0;
        // Decoded bytes a block ahead of the writer holds before its thread waits; a block at
        // the head of the line is written as it comes past this.
        size_t blockOutput = 1024 * 1024;
        // Compressed bytes kept for blocks not yet written. A block longer than this (no
        // bzip2 writer makes one over about 2.3 MB) is refused as damaged.
        size_t heldInput = 16 * 1024 * 1024;
    };

    // archive names the data in errors. threads: null decodes every block on the caller's thread.
    ParallelBunzip(std::string archive, Sink sink, DecodeThreads* threads);
    ParallelBunzip(std::string archive, Sink sink, DecodeThreads* threads, Limits limits);
    ~ParallelBunzip();
    ParallelBunzip(const ParallelBunzip&) = delete;
    ParallelBunzip& operator=(const ParallelBunzip&) = delete;

    // The next size bytes of the archive.
    void Feed(const void* data, size_t size);
    // No more bytes: writes the rest, checks the stream's end.
    void Finish();

    // Decoded bytes handed to the sink so far.
    uint64_t Written() const { return written_; }

    struct Job;
    struct Sync;

private:
    enum class Step { Moved, Retry, Waiting };

    template <class Body> void Guarded(Body body);
    void Take(const uint8_t* data, size_t size);
    void Scan(bool final);
    void Spawn();
    std::shared_ptr<Job> MakeJob(uint64_t start, uint64_t end);
    Job* HeadJob();
    bool HeadIsEnd() const;
    bool HeadHasMark() const;
    bool Backpressured() const;
    uint64_t HeldPastHead() const;
    size_t BlocksAhead() const;
    void ServeReady();
    bool ServeOne();
    Step Serve(const std::shared_ptr<Job>& job, bool block);
    void DrainInline(Job& job);
    void Deliver(std::deque<std::vector<char>>& chunks);
    bool EndStream();
    void DropBefore();
    void CancelAll() noexcept;
    uint32_t BitsAt(uint64_t bit, unsigned count) const;
    const uint8_t* HeldAt(uint64_t byte) const { return held_.data() + (byte - heldBase_); }
    BlockDecoder& OwnDecoder();
    [[noreturn]] void FailFromHead();
    [[noreturn]] void FailDamaged(int code);
    [[noreturn]] void FailCutShort();
    [[noreturn]] void FailTrailing();

    std::string archive_;
    Sink sink_;
    DecodeThreads* threads_;
    Limits limits_;
    std::shared_ptr<Sync> sync_;
    std::unique_ptr<BlockDecoder> ownDecoder_;

    std::vector<uint8_t> held_;   // the archive from byte heldBase_ on
    uint64_t heldBase_ = 0;
    uint64_t total_ = 0;          // bytes fed
    char level_ = '9';
    BlockScanner scanner_;
    std::vector<BlockMark> found_;
    std::deque<BlockMark> marks_;  // candidates from the head on
    size_t spawnIndex_ = 0;        // marks_[spawnIndex_] starts the next block to decode ahead
    std::deque<std::shared_ptr<Job>> jobs_;  // by start; the front may be the head's block

    uint64_t head_;                // where the next block to write starts (bit)
    uint64_t tried_ = 0;           // the head's block does not end at or before this bit
    uint32_t combined_ = 0;        // combined CRC of the blocks written
    bool finished_ = false;
    bool ended_ = false;           // the end of the stream is read and checked
    uint64_t written_ = 0;
    std::exception_ptr failure_;
};
