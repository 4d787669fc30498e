#include "update/ahead/RunAhead.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>

namespace {

// How often a waiting loop looks at the progress of the stage it waits for.
constexpr auto WatchInterval = std::chrono::milliseconds(20);
constexpr size_t FetcherWakeEvery = 8;

}  // namespace

struct RunAhead::State {
    bool touched = false;  // a stage started on this job
    bool fetchDone = false;
    ArchiveFetch fetched = ArchiveFetch::NotOpened;
    std::exception_ptr fetchError;
    bool unpackStarted = false;
    bool unpackDone = false;
    std::exception_ptr unpackError;
    Progress fetchProgress;
    Progress unpackProgress;

    bool Unpackable() const { return fetchDone && !fetchError && fetched == ArchiveFetch::Complete && !unpackStarted; }
};

void RunAhead::Progress::Report(uint64_t value) {
    value_.store(value, std::memory_order_relaxed);
    if (stopped_ && stopped_->load(std::memory_order_relaxed))
        throw RunAheadStopped();
}

RunAhead::RunAhead(std::vector<Job> jobs, Stages stages, unsigned unpackers, unsigned settlers, size_t window,
                   uint64_t budget, unsigned fetchers)
    : jobs_(std::move(jobs)), stages_(std::move(stages)), window_(std::max<size_t>(window, 1)), budget_(budget),
      states_(new State[jobs_.size()]), fetchEnd_(jobs_.size()) {
    for (size_t i = 0; i < jobs_.size(); ++i) {
        states_[i].fetchProgress.stopped_ = &stopped_;
        states_[i].unpackProgress.stopped_ = &stopped_;
    }
    if (jobs_.empty())
        return;
    try {
        // Counted down by the fetching threads as they end, like the unpacking ones below.
        const unsigned fetcherCount = std::max(fetchers, 1u);
        fetchers_ = fetcherCount;
        for (unsigned t = 0; t < fetcherCount; ++t)
            threads_.emplace_back([this] { FetchSome(); });
        // Counted down by the unpacking threads as they end: the loop must not read it.
        const unsigned unpackerCount = std::max(unpackers, 1u);
        unpackers_ = unpackerCount;
        for (unsigned t = 0; t < unpackerCount; ++t)
            threads_.emplace_back([this] { UnpackSome(); });
        if (stages_.Settle) {
            // Counted down and up by the settling threads, under the lock: not read here again.
            const unsigned settlerCount = std::max(settlers, 1u);
            idleSettlers_ = settlerCount;
            for (unsigned t = 0; t < settlerCount; ++t)
                threads_.emplace_back([this] { SettleSome(); });
        }
    } catch (...) {
        Stop();
        for (std::thread& thread : threads_)
            thread.join();
        throw;
    }
}

RunAhead::~RunAhead() {
    Stop();
    for (std::thread& thread : threads_)
        thread.join();
    // What ran ahead of the loop never reaches a game file.
    for (size_t i = done_; i < jobs_.size(); ++i) {
        if (!states_[i].touched)
            continue;
        try {
            const State& state = states_[i];
            stages_.Discard(i, state.fetchError ? ArchiveFetch::CutShort : state.fetched);
        } catch (...) {
            // A working file that cannot be removed now is overwritten by the next run.
        }
    }
}

void RunAhead::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    fetcherWakes_.notify_all();
    unpackersWake_.notify_all();
    settlersWake_.notify_all();
    loopWakes_.notify_all();
}

bool RunAhead::KeyBusy(size_t i) const {
    for (size_t earlier = done_; earlier < i; ++earlier)
        if (!jobs_[earlier].Skip && jobs_[earlier].Key == jobs_[i].Key)
            return true;
    return false;
}

bool RunAhead::HasRoom(size_t i) const {
    if (i == done_)
        return true;
    if (i >= done_ + window_)
        return false;
    uint64_t weight = 0;
    for (size_t j = done_; j <= i; ++j)
        weight += jobs_[j].Weight;
    return weight <= budget_;
}

void RunAhead::FetchSome() {
    for (;;) {
        size_t i = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Jobs start in queue order: whichever fetcher is free takes the next one.
            fetcherWakes_.wait(lock, [&] {
                return stopped_ || nextFetch_ >= fetchEnd_ || (HasRoom(nextFetch_) && !KeyBusy(nextFetch_));
            });
            if (stopped_ || nextFetch_ >= fetchEnd_)
                break;
            i = nextFetch_++;
            State& state = states_[i];
            if (jobs_[i].Skip) {
                state.fetchDone = true;
                state.unpackStarted = state.unpackDone = true;
                // The next job may be free to start too.
                fetcherWakes_.notify_one();
                continue;
            }
            state.touched = true;
            // Another fetcher may take the next job meanwhile.
            fetcherWakes_.notify_one();
        }
        State& state = states_[i];
        ArchiveFetch fetched = ArchiveFetch::NotOpened;
        std::exception_ptr error;
        // Nothing may leave a thread entry: the loop raises the error when it reaches this job.
        try {
            fetched = stages_.Fetch(i, state.fetchProgress);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        state.fetchDone = true;
        state.fetched = fetched;
        state.fetchError = std::move(error);
        unpackersWake_.notify_one();
        loopWakes_.notify_one();
        // The loop ends at this job: nothing after it starts; what is under way is discarded.
        if (state.fetchError || fetched == ArchiveFetch::NotOpened) {
            fetchEnd_ = std::min(fetchEnd_, i + 1);
            fetcherWakes_.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The last one to go tells the others that nothing more will be fetched.
    if (--fetchers_ == 0) {
        fetchingEnded_ = true;
        unpackersWake_.notify_all();
        loopWakes_.notify_one();
    }
}

void RunAhead::UnpackSome() {
    for (;;) {
        size_t found = jobs_.size();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            unpackersWake_.wait(lock, [&] {
                if (stopped_)
                    return true;
                const size_t end = std::min(done_ + window_, nextFetch_);
                for (size_t i = done_; i < end; ++i)
                    if (states_[i].Unpackable()) {
                        // A wide job has the cores to itself: more threads decoding than cores
                        // would only take turns and crowd each other's caches.
                        if (wideRunning_ || (jobs_[i].Wide && unpacking_ > 0))
                            return false;
                        found = i;
                        return true;
                    }
                if (!fetchingEnded_)
                    return false;
                // Every job the fetchers finished with is taken: nothing more will come.
                for (size_t i = done_; i < nextFetch_; ++i)
                    if (states_[i].Unpackable())
                        return false;
                return true;
            });
            if (found == jobs_.size()) {
                // The last one to go tells the settlers that nothing more will come.
                if (--unpackers_ == 0)
                    settlersWake_.notify_all();
                return;
            }
            states_[found].unpackStarted = true;
            ++unpacking_;
            if (jobs_[found].Wide)
                wideRunning_ = true;
        }
        std::exception_ptr error;
        try {
            stages_.Unpack(found, states_[found].unpackProgress);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error && stages_.Settle) {
            toSettle_.push_back(found);
            settlersWake_.notify_one();
        } else {
            Finished(found, std::move(error));
        }
        --unpacking_;
        // The others may go on once a wide job is done, and a wide one once they all are.
        if (jobs_[found].Wide || unpacking_ == 0) {
            wideRunning_ = false;
            unpackersWake_.notify_all();
        }
    }
}

void RunAhead::SettleSome() {
    for (;;) {
        std::vector<size_t> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            settlersWake_.wait(lock, [&] { return stopped_ || !toSettle_.empty() || unpackers_ == 0; });
            // Once stopped, what waits here is discarded unfinished.
            if (stopped_ || toSettle_.empty())
                return;
            // What waits is shared among the settlers that are free: where the system flushes
            // many files in one wait a share costs about what one file does, and where it
            // flushes each in turn the shares go side by side.
            const size_t share = (toSettle_.size() + idleSettlers_ - 1) / idleSettlers_;
            batch.assign(toSettle_.begin(), toSettle_.begin() + static_cast<std::ptrdiff_t>(share));
            toSettle_.erase(toSettle_.begin(), toSettle_.begin() + static_cast<std::ptrdiff_t>(share));
            --idleSettlers_;
        }
        std::vector<std::exception_ptr> errors;
        try {
            errors = stages_.Settle(batch);
        } catch (...) {
            errors.assign(batch.size(), std::current_exception());
        }
        if (errors.size() != batch.size())
            errors.resize(batch.size(), std::make_exception_ptr(std::logic_error("RunAhead: a settled job was not told")));
        std::lock_guard<std::mutex> lock(mutex_);
        ++idleSettlers_;
        for (size_t k = 0; k < batch.size(); ++k)
            Finished(batch[k], std::move(errors[k]));
    }
}

void RunAhead::Finished(size_t i, std::exception_ptr error) {
    states_[i].unpackDone = true;
    states_[i].unpackError = std::move(error);
    loopWakes_.notify_one();
}

void RunAhead::Await(size_t i, bool unpack, const std::function<void(uint64_t)>& watch) {
    if (i >= jobs_.size() || jobs_[i].Skip)
        throw std::logic_error("RunAhead: no such job to wait for");
    State& state = states_[i];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (unpack ? state.unpackDone : state.fetchDone)
            return;
        if (stopped_ || (fetchingEnded_ && !state.fetchDone) || (unpack && state.fetchDone && !state.unpackStarted &&
                                                                   !state.Unpackable()))
            throw std::logic_error("RunAhead: waiting for a job that will never run");
        loopWakes_.wait_for(lock, WatchInterval);
        const uint64_t value = (unpack ? state.unpackProgress : state.fetchProgress).Value();
        if (watch) {
            lock.unlock();
            watch(value);
            lock.lock();
        }
    }
}

ArchiveFetch RunAhead::AwaitFetch(size_t i, const std::function<void(uint64_t)>& watch) {
    Await(i, false, watch);
    std::lock_guard<std::mutex> lock(mutex_);
    if (states_[i].fetchError)
        std::rethrow_exception(states_[i].fetchError);
    return states_[i].fetched;
}

void RunAhead::AwaitUnpack(size_t i, const std::function<void(uint64_t)>& watch) {
    Await(i, true, watch);
    std::lock_guard<std::mutex> lock(mutex_);
    if (states_[i].unpackError)
        std::rethrow_exception(states_[i].unpackError);
}

void RunAhead::Done(size_t i) {
    bool wakeFetcher = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = std::max(done_, i + 1);
        // Fetchers held back by the window go on once a few jobs made room, not after each one:
        // waking a thread costs more than a small file. They always go on once the loop has
        // caught up with them. Unpacking never waits on the loop: whatever was fetched lies
        // within the window already.
        wakeFetcher = done_ % FetcherWakeEvery == 0 || nextFetch_ <= done_ + 1;
    }
    if (wakeFetcher)
        fetcherWakes_.notify_all();
}
