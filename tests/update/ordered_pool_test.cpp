// The pool that runs work ahead of one consumer: results in index order whatever order they
// finish in, errors at their own index, never more than the window ahead.
#include "platform/OrderedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Work made per thread is used by that thread alone: state kept in it (a read buffer) is never
// touched by two threads at once, and every index is still done once, in order for the consumer.
TEST(OrderedPool, WorkMadePerThreadIsNeverShared) {
    struct Case {
        size_t count;
        unsigned threads;
        size_t made;  // works made: one per thread started
    };
    const Case cases[] = {{40, 4, 4}, {10, 1, 1}, {3, 8, 3}, {60, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count) + " indexes");
        struct State {
            std::atomic<bool> busy{false};
            size_t done = 0;
        };
        std::vector<std::shared_ptr<State>> states;
        std::atomic<bool> overlapped{false};
        {
            OrderedPool<size_t> pool(c.count, c.threads, 8, OrderedPool<size_t>::PerThread{[&] {
                                         auto state = std::make_shared<State>();
                                         states.push_back(state);
                                         return [state, &overlapped](size_t i) {
                                             if (state->busy.exchange(true))
                                                 overlapped = true;
                                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                             ++state->done;
                                             state->busy = false;
                                             return i;
                                         };
                                     }});
            for (size_t i = 0; i < c.count; ++i)
                EXPECT_EQ(pool.Take(), i);
        }
        EXPECT_FALSE(overlapped.load());
        EXPECT_EQ(states.size(), c.made);
        size_t done = 0;
        for (const auto& state : states)
            done += state->done;
        EXPECT_EQ(done, c.count);
    }
}

// Work that cannot be made fails the pool where it is made, before any thread starts.
TEST(OrderedPool, WorkThatCannotBeMadeFailsTheConstructor) {
    std::atomic<size_t> ran{0};
    size_t made = 0;
    try {
        OrderedPool<int> pool(10, 4, 4, OrderedPool<int>::PerThread{[&]() -> OrderedPool<int>::Work {
                                  if (++made == 3)
                                      throw std::runtime_error("cannot allocate a read buffer");
                                  return [&](size_t i) {
                                      ++ran;
                                      return static_cast<int>(i);
                                  };
                              }});
        ADD_FAILURE() << "the pool was made";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot allocate a read buffer");
    }
    EXPECT_EQ(made, 3u);
    EXPECT_EQ(ran.load(), 0u);
}
