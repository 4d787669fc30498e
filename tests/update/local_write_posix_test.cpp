// The real system's refusals, not the test seam: a process limited in the size of the files it
// may write (RLIMIT_FSIZE, its signal ignored) gets EFBIG past it, which File reports as a
// LocalWriteError; a refusal of another kind stays a plain IoError.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/Error.h"
#include "platform/File.h"
#include "tests/support/TempDir.h"

using testing_support::TempDir;

namespace {

// In the child of a death test: 0 when writing past limit bytes raised LocalWriteError.
[[noreturn]] void WritePastTheLimit(const std::string& path, rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit size {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &size) != 0)
        std::_Exit(2);
    try {
        platform::File file(path, platform::File::Mode::CreateTruncate);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64; ++i)
            file.Write(block.data(), block.size());
    } catch (const platform::LocalWriteError& error) {
        std::_Exit(std::string(error.what()).find("the local disk refused the write") != std::string::npos ? 0 : 3);
    } catch (...) {
        std::_Exit(4);
    }
    std::_Exit(5);
}

}  // namespace

TEST(LocalWrite, AFileSizeLimitIsALocalWriteError) {
    TempDir dir;
    const std::string path = dir / "limited.torvane-part";
    EXPECT_EXIT(WritePastTheLimit(path, 64 * 1024), ::testing::ExitedWithCode(0), "");
}

TEST(LocalWrite, AWriteToAFileOpenedForReadingIsNoLocalWriteError) {
    TempDir dir;
    const std::string path = dir / "read.dat";
    {
        platform::File file(path, platform::File::Mode::CreateTruncate);
        file.Write("x", 1);
    }
    platform::File file(path, platform::File::Mode::ReadOwn);
    try {
        file.Write("y", 1);
        FAIL() << "a file open for reading took a write";
    } catch (const platform::LocalWriteError& error) {
        FAIL() << error.what();
    } catch (const platform::IoError& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
}
