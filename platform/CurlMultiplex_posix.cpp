#include "platform/CurlMultiplex.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/CurlHead.h"

namespace platform {

namespace {

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Body bytes a transfer may have queued for its waiting thread before it is paused.
constexpr size_t MostQueued = 1024 * 1024;
// How long a waiting thread sleeps at most: its transfer's time limits are checked this often.
constexpr std::chrono::milliseconds CheckGap{1000};

}  // namespace

// One request, between the thread that waits for it and the driving one; guarded by
// Impl::mutex.
struct Job {
    explicit Job(CURL* easy) : easy(easy) {}

    CURL* const easy;
    std::condition_variable changed;
    size_t headerBytes = 0;   // come and not told yet
    bool headCame = false;    // the first byte of the body came, after the head
    HttpHead head;
    std::string body;         // come and not handed to the sink yet
    bool paused = false;      // the body waits for the queue to empty
    bool halt = false;        // the waiting thread ended it
    bool done = false;        // off the multi handle: nothing more comes
    CURLcode result = CURLE_OK;
};

struct CurlMultiplex::Impl {
    explicit Impl(long maxPerHost) : maxPerHost(maxPerHost) {}

    // The multi handle and its thread, made by the first request; false when libcurl cannot.
    bool Start() {
        std::lock_guard<std::mutex> lock(mutex);
        if (driver.joinable())
            return true;
        multi.reset(curl_multi_init());
        if (!multi)
            return false;
        curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, maxPerHost);
        driver = std::thread([this] { Drive(); });
        return true;
    }
    void Drive();
    // Ends job with result, off the multi handle (when it was on it).
    void Finish(Job& job, CURLcode result, bool added);

    const long maxPerHost;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::mutex mutex;
    std::vector<Job*> starting;  // not on the multi handle yet
    std::vector<Job*> running;   // on it
    bool stopping = false;
    bool aborted = false;
    std::thread driver;
};

namespace {

struct JobContext {
    Job& job;
    std::mutex& mutex;
};

extern "C" size_t OnQueuedHeader(char*, size_t size, size_t count, void* context) {
    auto& c = *static_cast<JobContext*>(context);
    std::lock_guard<std::mutex> lock(c.mutex);
    c.job.headerBytes += size * count;
    c.job.changed.notify_one();
    return size * count;
}

extern "C" size_t OnQueuedBody(char* data, size_t size, size_t count, void* context) {
    auto& c = *static_cast<JobContext*>(context);
    std::unique_lock<std::mutex> lock(c.mutex);
    if (c.job.halt)
        return 0;
    if (!c.job.headCame) {
        lock.unlock();
        HttpHead head = ReadCurlHead(c.job.easy);
        lock.lock();
        c.job.head = std::move(head);
        c.job.headCame = true;
    }
    if (c.job.body.size() >= MostQueued) {
        // libcurl keeps these bytes and hands them over again once the transfer goes on.
        c.job.paused = true;
        c.job.changed.notify_one();
        return CURL_WRITEFUNC_PAUSE;
    }
    c.job.body.append(data, size * count);
    c.job.changed.notify_one();
    return size * count;
}

}  // namespace

void CurlMultiplex::Impl::Finish(Job& job, CURLcode result, bool added) {
    if (added)
        curl_multi_remove_handle(multi.get(), job.easy);
    std::lock_guard<std::mutex> lock(mutex);
    running.erase(std::remove(running.begin(), running.end(), &job), running.end());
    job.result = result;
    job.done = true;
    job.changed.notify_one();
}

void CurlMultiplex::Impl::Drive() {
    for (;;) {
        std::vector<Job*> added, halted, resumed;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
            added.swap(starting);
            for (Job* job : running) {
                if (job->halt)
                    halted.push_back(job);
                else if (job->paused && job->body.empty()) {
                    job->paused = false;
                    resumed.push_back(job);
                }
            }
        }
        // None of libcurl's calls runs under the lock: they may call back into the jobs.
        for (Job* job : added) {
            if (curl_multi_add_handle(multi.get(), job->easy) != CURLM_OK) {
                Finish(*job, CURLE_FAILED_INIT, false);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex);
            running.push_back(job);
        }
        for (Job* job : halted)
            Finish(*job, CURLE_ABORTED_BY_CALLBACK, true);
        for (Job* job : resumed)
            curl_easy_pause(job->easy, CURLPAUSE_CONT);

        int active = 0;
        const CURLMcode performed = curl_multi_perform(multi.get(), &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Job* job = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
            const CURLcode result = message->data.result;  // gone with the handle's removal
            if (job)
                Finish(*job, result, true);
        }
        if (performed != CURLM_OK) {
            // The multi handle itself failed: every request under way fails, none hangs.
            std::vector<Job*> failed;
            {
                std::lock_guard<std::mutex> lock(mutex);
                failed = running;
            }
            for (Job* job : failed)
                Finish(*job, CURLE_OUT_OF_MEMORY, true);
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(CheckGap.count()), nullptr);
    }
}

CurlMultiplex::CurlMultiplex(long maxPerHost) : impl_(std::make_unique<Impl>(maxPerHost)) {}

CurlMultiplex::~CurlMultiplex() {
    if (!impl_->driver.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi.get());
    impl_->driver.join();
}

void CurlMultiplex::Abort() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->aborted = true;
    for (Job* job : impl_->starting)
        job->changed.notify_one();
    for (Job* job : impl_->running)
        job->changed.notify_one();
}

CURLcode CurlMultiplex::Perform(CURL* easy, HttpTransfer& core) {
    Impl& impl = *impl_;
    if (!impl.Start())
        return CURLE_FAILED_INIT;
    Job job(easy);
    JobContext context{job, impl.mutex};
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &job);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnQueuedHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnQueuedBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
    // The time limits are the waiting thread's (core.Check), a halt the driving thread's.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // A request that starts while the connection it could share is still being opened waits
    // for it rather than opening one more.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);

    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.starting.push_back(&job);
    }
    curl_multi_wakeup(impl.multi.get());

    // However the wait ends, the job is off the multi handle before its frame goes.
    struct Leave {
        Impl& impl;
        Job& job;
        ~Leave() {
            std::unique_lock<std::mutex> lock(impl.mutex);
            if (job.done)
                return;
            job.halt = true;
            lock.unlock();
            curl_multi_wakeup(impl.multi.get());
            lock.lock();
            job.changed.wait(lock, [this] { return job.done; });
        }
    };
    bool halted = false;
    {
        const Leave leave{impl, job};
        bool headTold = false;
        std::string piece;
        std::unique_lock<std::mutex> lock(impl.mutex);
        for (;;) {
            job.changed.wait_for(lock, CheckGap, [&] {
                return job.done || job.headerBytes > 0 || (job.headCame && !headTold) || !job.body.empty() ||
                       impl.aborted;
            });
            const size_t headerBytes = std::exchange(job.headerBytes, 0);
            const bool headNow = job.headCame && !headTold;
            const HttpHead head = headNow ? job.head : HttpHead();
            piece.clear();
            piece.swap(job.body);
            const bool done = job.done;
            const bool resume = job.paused;
            lock.unlock();

            if (headerBytes > 0)
                core.Received(headerBytes);
            bool goOn = true;
            if (headNow) {
                headTold = true;
                goOn = core.Answer(head);
            }
            if (goOn && !piece.empty())
                goOn = core.Body(piece.data(), piece.size());
            if (goOn && !done)
                goOn = core.Check().empty();
            if (resume)
                curl_multi_wakeup(impl.multi.get());

            lock.lock();
            if (!goOn) {
                halted = true;
                break;
            }
            if (done)
                break;
        }
    }
    // The handle is off the multi handle: it is the caller's again.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, nullptr);
    return halted ? CURLE_ABORTED_BY_CALLBACK : job.result;
}

}  // namespace platform
