// The pool that runs work ahead of one consumer: results in index order whatever order they
// finish in, errors at their own index, never more than the window ahead.
#include "platform/OrderedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

TEST(OrderedPool, ResultsComeInIndexOrderAndErrorsAtTheirIndex) {
    struct Case {
        const char* name;
        size_t count;
        unsigned threads;
        size_t window;
        size_t failing;  // index whose work raises; count for none
    };
    const Case cases[] = {
        {"one thread", 20, 1, 4, 20},
        {"more threads than work", 3, 8, 16, 3},
        {"window of one", 10, 4, 1, 10},
        {"an error in the middle", 12, 3, 5, 6},
        {"an error first", 5, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<size_t> taken{0};
        std::atomic<size_t> furthestAhead{0};
        OrderedPool<std::string> pool(c.count, c.threads, c.window, [&](size_t i) {
            const size_t ahead = i - taken.load();
            if (ahead > furthestAhead)
                furthestAhead = ahead;
            // Early indexes take longest, so later ones finish first.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 6 : 1));
            if (i == c.failing)
                throw std::runtime_error("cannot read file " + std::to_string(i));
            return "file " + std::to_string(i);
        });
        for (size_t i = 0; i < c.count; ++i) {
            if (i == c.failing) {
                try {
                    pool.Take();
                    ADD_FAILURE() << "no error at " << i;
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()), "cannot read file " + std::to_string(i));
                }
            } else {
                EXPECT_EQ(pool.Take(), "file " + std::to_string(i));
            }
            taken = i + 1;
        }
        EXPECT_LE(furthestAhead.load(), c.window);
        EXPECT_THROW(pool.Take(), std::logic_error);
    }
}

TEST(OrderedPool, GoingAwayEarlyStopsWhatHasNotStarted) {
    std::atomic<size_t> started{0};
    {
        OrderedPool<int> pool(1000, 2, 4, [&](size_t i) {
            ++started;
            return static_cast<int>(i);
        });
        EXPECT_EQ(pool.Take(), 0);
    }
    // The window holds the rest back: at most the window beyond what was taken ever started.
    EXPECT_LE(started.load(), 1u + 4u);
}
