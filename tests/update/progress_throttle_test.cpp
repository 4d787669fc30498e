/*
 * Checks ProgressThrottle: Due lets a progress value through once it has grown by a percent of the
 * total or the interval has passed, and Pending tells whether the last value was held back until
 * Shown records it.
 */
#include "update/view/ProgressThrottle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {
// So long that only the percent rule can let a value through.
constexpr auto Never = std::chrono::hours(1);
}  // namespace

TEST(ProgressThrottle, LetsThroughAValueEveryPercent) {
    ProgressThrottle throttle(1000, Never);
    std::vector<uint64_t> shown;
    for (uint64_t value = 1; value <= 1000; ++value)
        if (throttle.Due(value))
            shown.push_back(value);
    // A total of 1000 makes a percent 10, so 10, 20, ... 1000 pass: 100 values.
    ASSERT_EQ(shown.size(), 100u);
    EXPECT_EQ(shown.front(), 10u);
    EXPECT_EQ(shown[1], 20u);
    EXPECT_EQ(shown.back(), 1000u);
    EXPECT_FALSE(throttle.Pending(1000));
}

TEST(ProgressThrottle, TheFinalValueStaysPendingWhenHeldBack) {
    ProgressThrottle throttle(1000, Never);
    EXPECT_FALSE(throttle.Due(5));
    EXPECT_TRUE(throttle.Pending(5));
    throttle.Shown(5);
    EXPECT_FALSE(throttle.Pending(5));
}

TEST(ProgressThrottle, BigStepsAreAllShown) {
    ProgressThrottle throttle(300, Never);
    EXPECT_TRUE(throttle.Due(100));
    EXPECT_TRUE(throttle.Due(200));
    EXPECT_TRUE(throttle.Due(300));
    EXPECT_FALSE(throttle.Due(300));  // nothing new
}

TEST(ProgressThrottle, AnUnknownTotalLeavesOnlyTheInterval) {
    // A zero total leaves no percent to reach: an hour's interval holds every value, a zero one
    // passes each new value but not a repeat.
    ProgressThrottle held(0, Never);
    EXPECT_FALSE(held.Due(1));
    EXPECT_FALSE(held.Due(1u << 30));
    ProgressThrottle open(0, std::chrono::milliseconds(0));
    EXPECT_TRUE(open.Due(1));
    EXPECT_TRUE(open.Due(2));
    EXPECT_FALSE(open.Due(2));
}
