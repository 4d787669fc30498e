#pragma once
// Fetches and unpacks the queued files ahead of the run's loop, which then applies them one by
// one in queue order. One thread fetches, in queue order (one connection); a few unpack
// whatever has been fetched, several archives at once. Both stay within a window of jobs ahead
// of the loop. Fetching stops at the first archive that cannot be opened, since the loop ends
// there. Work that runs ahead only makes working files; the loop alone replaces game files, and
// whatever ran ahead of it is discarded when the object goes away.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "update/fetch/ArchiveFetch.h"

// Raised inside a stage once the work ahead was stopped.
class RunAheadStopped : public std::runtime_error {
public:
    RunAheadStopped() : std::runtime_error("The update run was stopped") {}
};

class RunAhead {
public:
    // One queued file. Jobs with the same key (the same local file) never overlap: a later one
    // starts only once the loop is done with the earlier one.
    struct Job {
        std::string Key;
        uint64_t Weight = 0;  // what it costs while it waits ahead (its archive's size)
        bool Skip = false;    // nothing to do ahead (a path the loop refuses)
        bool Wide = false;    // its unpacking keeps every core busy by itself
    };

    // What a stage reports while it runs: how far it got, for the loop's gauge. Report raises
    // RunAheadStopped once the work was stopped, which ends the stage.
    class Progress {
    public:
        void Report(uint64_t value);
        uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

    private:
        friend class RunAhead;
        std::atomic<uint64_t> value_{0};
        const std::atomic<bool>* stopped_ = nullptr;
    };

    struct Stages {
        // Brings job i's archive to disk.
        std::function<ArchiveFetch(size_t i, Progress& progress)> Fetch;
        // Unpacks job i's complete archive into its working file; raises on failure.
        std::function<void(size_t i, Progress& progress)> Unpack;
        // Removes what ran ahead for job i, which the loop never applied. fetched is Complete
        // when the whole archive came in; CutShort when its fetch raised or was stopped halfway.
        std::function<void(size_t i, ArchiveFetch fetched)> Discard;
        // Optional: finishes unpacked files after Unpack, on threads of its own (putting them
        // on the disk mostly waits), so that the unpacking threads go on meanwhile. It gets
        // the jobs waiting for it, several at once (the disk takes many files in about the time
        // of one), in the order they were unpacked, and gives back each one's error, or null.
        // The loop's AwaitUnpack returns once its job is settled too, and raises that error.
        std::function<std::vector<std::exception_ptr>(const std::vector<size_t>& jobs)> Settle;
    };

    // At most window jobs run ahead of the loop, and together weigh at most budget (the job the
    // loop waits for always may run). unpackers and settlers: threads for those stages;
    // fetchers: fetches under way at once.
    RunAhead(std::vector<Job> jobs, Stages stages, unsigned unpackers, unsigned settlers, size_t window,
             uint64_t budget, unsigned fetchers = 1);
    ~RunAhead();
    RunAhead(const RunAhead&) = delete;
    RunAhead& operator=(const RunAhead&) = delete;

    // The loop's side, for i = 0, 1, ... in order. While it waits, watch gets the stage's
    // progress now and then (on the calling thread). An error the stage raised is raised here.
    ArchiveFetch AwaitFetch(size_t i, const std::function<void(uint64_t)>& watch);
    void AwaitUnpack(size_t i, const std::function<void(uint64_t)>& watch);
    // The loop is done with job i (applied, failed or skipped): later work may take its place.
    void Done(size_t i);

    // Stops everything ahead: running stages end at their next report, nothing new starts.
    void Stop();

private:
    struct State;
    void FetchSome();
    void UnpackSome();
    void SettleSome();
    void Finished(size_t i, std::exception_ptr error);  // with mutex_ held
    bool KeyBusy(size_t i) const;  // an earlier job not yet done has the same key
    bool HasRoom(size_t i) const;  // job i fits the window and the budget
    void Await(size_t i, bool unpack, const std::function<void(uint64_t)>& watch);

    const std::vector<Job> jobs_;
    const Stages stages_;
    const size_t window_;
    const uint64_t budget_;
    std::unique_ptr<State[]> states_;
    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    // Each side waits on its own, so that a change wakes only who can act on it.
    std::condition_variable fetcherWakes_;
    std::condition_variable unpackersWake_;
    std::condition_variable settlersWake_;
    std::condition_variable loopWakes_;
    size_t done_ = 0;          // jobs the loop is done with
    size_t nextFetch_ = 0;     // the next job a fetcher takes
    size_t fetchEnd_ = 0;      // no job from here on is fetched: an earlier one ends the loop
    unsigned fetchers_ = 0;    // fetching threads not yet ended
    bool fetchingEnded_ = false;
    size_t unpacking_ = 0;      // unpacking stages running
    unsigned unpackers_ = 0;    // unpacking threads not yet ended
    std::deque<size_t> toSettle_;
    unsigned idleSettlers_ = 0;  // settling threads not settling now
    bool wideRunning_ = false;  // one of them is a wide job
    std::vector<std::thread> threads_;
};
