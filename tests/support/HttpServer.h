#pragma once
// A real HTTP server on 127.0.0.1 for tests, on a free port, answering on a thread of its own
// from construction to destruction (make it in SetUp or as a fixture member).
//
// Routes:
//   /<path>                  the file <folder>/<path> after ServeFolder, or a body set by Serve; else 404
//   /_test/404, /_test/500   that status with a short HTML page
//   /_test/empty             200 with an empty body
//   /_test/agent             200, the body is the User-Agent header received
//   /_test/cut-short         announces CutShortLength bytes, sends CutShortSent, then closes
//   /_test/drop              a chunked body that breaks off without its last chunk
//   /_test/slow              SlowLength bytes ("slow" repeated) in small pieces with pauses
//   /_test/redirect/<path>   302 to /<path>
//   /_test/redirects/<n>/<path>  a chain of n redirects (302) ending at /<path>
// Hostile routes, also under any path below them ("/_test/stall/a.dat.bz2"), each holding its
// request at most HostileHold (less once ReleaseHostile runs):
//   /_test/silent            reads the request and answers nothing
//   /_test/stall             sends the headers of a TrickleLength body, then nothing
//   /_test/trickle           a TrickleLength body, one byte every TricklePause
//   /_test/endless           an endless body (see "Bodies without end" below)
// Every request's path is counted and its User-Agent kept. Answers from the folder or from Serve
// carry a validator of their body (an ETag unless SendValidator says otherwise). Range requests
// are ignored (the whole body, 200) unless HonourRanges is on.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Response;
}

namespace testing_support {

class HttpServer {
public:
    static constexpr size_t CutShortLength = 100000;
    static constexpr size_t CutShortSent = 1000;
    static constexpr size_t SlowLength = 40 * 1024;

    // The hostile routes (see above).
    static constexpr std::chrono::milliseconds HostileHold{20000};
    static constexpr std::chrono::milliseconds TricklePause{250};
    static constexpr size_t TrickleLength = 1000;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // "http://127.0.0.1:PORT/", with the trailing slash.
    std::string BaseUrl() const;
    int Port() const { return port_; }

    // Serves the files under folder (a path with or without a trailing separator).
    void ServeFolder(const std::string& folder);
    // Answers GET path ("/files.lst.bz2") with body and status, ahead of the folder.
    void Serve(const std::string& path, const std::string& body, int status = 200);

    enum class Validator { ETag, LastModified, None };
    // Which validator the answers carry; an ETag by default.
    void SendValidator(Validator kind);
    // On: "Range: bytes=N-" is answered with the rest from byte N, "bytes=N-M" with bytes N to M (206) while If-Range is absent
    // or names the body's validator, else with the whole body. Off (the default): always whole.
    void HonourRanges(bool on);
    // On (the default), with HonourRanges: "Range: bytes=A-B,C-D,..." without If-Range is
    // answered 206 with each range as a part (multipart/byteranges), 416 when one is past the
    // end. Off: such a request gets the whole body, 200, as from a server that sends ranges one
    // at a time.
    void HonourMultiRanges(bool on);
    // The next answer for path announces its full length but sends only its first `sent` bytes,
    // then closes the connection.
    void CutShortOnce(const std::string& path, size_t sent);
    // The next `times` requests for path get a failure instead of their answer: a status
    // (503, 429, 404...) with a Retry-After of retryAfter seconds when that is 0 or more, or,
    // for status 0, the headers of the whole answer and then the connection closed, not a byte of it.
    void FailNext(const std::string& path, int times, int status, int retryAfter = -1);
    // The next answers for path carry these bodies in turn instead of what it holds: copies of
    // earlier publishes, still served while a new one is under way.
    void ServeEarlier(const std::string& path, const std::vector<std::string>& bodies);
    // The next answer for path sends its first `sent` bytes, then holds the rest back until
    // Resume (or the server's end), so that a test can look at a transfer caught in the middle.
    void PauseOnce(const std::string& path, size_t sent);
    void Resume();
    // The validator an answer for body carries under the current setting; "" for none.
    std::string ValidatorOf(const std::string& body) const;
    // The Range and If-Range headers of the last request for path; "" when it had none.
    std::string LastRange(const std::string& path) const;
    std::string LastIfRange(const std::string& path) const;

    // How many requests asked for path ("/_test/agent"), whatever the answer.
    int Requests(const std::string& path) const;
    // How many requests came, for any path.
    int TotalRequests() const;
    // The body bytes the answers for path from the folder or from Serve carried, ranges as sent.
    uint64_t BodyBytes(const std::string& path) const;
    // How many connections requests came over.
    size_t Connections() const;
    // Every later answer from the folder or from Serve is held this long before it goes out, so
    // that requests under way side by side overlap for sure.
    void HoldAnswers(std::chrono::milliseconds time);
    // The most of those answers held at once: at most one per connection, so no fewer
    // connections were open side by side.
    int MostHeldAtOnce() const;
    // Every later answer from the folder or from Serve goes out at about bytesPerSecond (a
    // mirror on a bad line), in pieces ten times a second; 0: at full speed. A trickled answer
    // ends at once, its connection closed, once ReleaseHostile runs.
    void TrickleAnswers(size_t bytesPerSecond);

    // The User-Agent of the last request; empty before any.
    std::string LastUserAgent() const;
    // The User-Agent of the last request for path; empty when none came (or it had none).
    std::string UserAgentOf(const std::string& path) const;

    // The body /_test/slow sends.
    static std::string SlowBody();

    // Lets every held hostile answer end now (the destructor does too).
    void ReleaseHostile();
    // Bodies without end: a chunked body of 'e' bytes, no length announced, that goes on until
    // the client goes away. So that a test can never hang, it gives up after EndlessFor or once
    // EndlessMost bytes went out, with the connection closed and no last chunk.
    static constexpr size_t EndlessMost = size_t{1} << 30;
    static constexpr int EndlessForSeconds = 30;
    // Every later answer for path ("/updater/system/l2.exe.bz2") is endless.
    void ServeEndless(const std::string& path);
    // The body bytes the endless answers for path have handed to the connection so far.
    size_t EndlessSent(const std::string& path) const;

private:
    // An endless answer in res when path has one; false otherwise.
    bool AnswerEndless(const std::string& path, httplib::Response& res);

    struct Fixed {
        std::string body;
        int status;
    };
    bool Lookup(const std::string& path, Fixed& answer) const;
    // The bytes to send before cutting an answer for path short; npos for a whole answer.
    size_t TakeCut(const std::string& path);
    size_t TakePause(const std::string& path);
    // A failure FailNext asked for in res; false when none is left for path.
    bool AnswerFailure(const std::string& path, httplib::Response& res);
    struct Failing {
        int times, status, retryAfter;
    };
    std::map<std::string, Failing> failing_;
    std::map<std::string, std::vector<std::string>> earlier_;  // the next bodies, last first
    // Blocks an answer's thread until Resume.
    void WaitForResume();
    // Holds an answer as HoldAnswers asks, counting those held at once.
    void HoldAnswer();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::string folder_;
    std::map<std::string, Fixed> fixed_;
    std::map<std::string, int> requests_;
    std::map<std::string, uint64_t> bodyBytes_;
    std::set<std::string> connections_;
    std::chrono::milliseconds holdAnswers_{0};
    int held_ = 0;
    int mostHeld_ = 0;
    std::string lastAgent_;
    std::map<std::string, std::string> agents_;  // of the last request for each path
    Validator validator_ = Validator::ETag;
    bool honourRanges_ = false;
    bool honourMultiRanges_ = true;
    std::map<std::string, size_t> cuts_;
    std::map<std::string, size_t> pauses_;
    bool resumed_ = false;
    std::condition_variable resumes_;
    std::map<std::string, std::string> lastRange_;
    std::map<std::string, std::string> lastIfRange_;

    // The hostile routes.
    void AddHostileRoutes();
    // Waits for time, or less once released; true when released.
    bool HoldHostile(std::chrono::milliseconds time);
    bool hostileReleased_ = false;
    size_t trickle_ = 0;  // TrickleAnswers
    std::condition_variable hostileRelease_;
    // Bodies without end.
    std::set<std::string> endless_;
    std::map<std::string, size_t> endlessSent_;
};

// A loopback URL base ("http://127.0.0.1:PORT/") where nothing listens: connecting is refused.
std::string RefusedBaseUrl();

}  // namespace testing_support
