// Archives unpacked on threads that end right after, as the threads of a run do. Whatever a
// thread keeps for its unpacking must go with it cleanly: mingw-w64 frees a thread's TLS memory
// before it runs the thread's thread_local destructors.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Bz2Compress.h"
#include "tests/support/TempDir.h"
#include "update/unpack/UnpackArchive.h"

using testing_support::Bz2Compress;
using testing_support::TempDir;

namespace {

std::string Sample(size_t size, uint32_t seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        data[i] = static_cast<char>(i % 7 == 0 ? seed >> 24 : 'a' + i % 23);
    }
    return data;
}

}  // namespace

TEST(UnpackOnThreads, ThreadsThatEndAfterUnpackingLeaveCleanly) {
    TempDir dir;
    const std::string data = Sample(200000, 5);
    const std::string archive = Bz2Compress(data);
    constexpr int Rounds = 40, Threads = 4;
    UnpackRules rules;
    rules.SizeLimit = data.size();
    for (int round = 0; round < Rounds; ++round) {
        std::vector<std::thread> threads;
        std::vector<std::exception_ptr> errors(Threads);
        for (int t = 0; t < Threads; ++t) {
            const std::string name = "f" + std::to_string(round) + "-" + std::to_string(t);
            dir.Write(name + ".bz2", archive);
            threads.emplace_back([&, name, t] {
                try {
                    UnpackArchive(dir / (name + ".bz2"), dir / name, nullptr, nullptr, rules);
                } catch (...) {
                    errors[t] = std::current_exception();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < Threads; ++t) {
            EXPECT_FALSE(errors[t]) << "round " << round << ", thread " << t;
            EXPECT_EQ(dir.Read("f" + std::to_string(round) + "-" + std::to_string(t)), data);
        }
    }
}
