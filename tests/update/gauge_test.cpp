/*
 * Checks the two gauge types. GaugeModel keeps a maximum, 100 at first, and a progress clamped
 * into 0..maximum. It pulls the progress down when the maximum drops and refuses a negative
 * maximum without changing either value. GaugeScale divides 64-bit sizes by one factor so that the
 * maximum and the positions fit an int32_t gauge, and its positions feed GaugeModel::SetProgress.
 */
#include "update/view/Gauge.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(GaugeModel, StartsAtZeroOfHundred) {
    GaugeModel gauge;
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
}

TEST(GaugeModel, ClampsProgressIntoRange) {
    struct Case { int32_t max, progress, shown; };
    // Progress 11 over a maximum of 10 shows 10, progress -3 shows 0, and a maximum of 0 pins any
    // progress at 0.
    const Case cases[] = {{10, 5, 5}, {10, 11, 10}, {10, -3, 0}, {0, 7, 0}, {1000, 1000, 1000}};
    for (const Case& c : cases) {
        GaugeModel gauge;
        gauge.SetMaxValue(c.max);
        gauge.SetProgress(c.progress);
        EXPECT_EQ(gauge.Progress(), c.shown) << "max " << c.max << " progress " << c.progress;
    }
}

TEST(GaugeModel, LoweringTheMaximumLowersTheProgress) {
    GaugeModel gauge;
    gauge.SetMaxValue(50);
    gauge.SetProgress(40);
    gauge.SetMaxValue(30);
    EXPECT_EQ(gauge.Progress(), 30);
    // Raising the maximum again does not bring back the 40.
    gauge.SetMaxValue(60);
    EXPECT_EQ(gauge.Progress(), 30);
}

TEST(GaugeModel, RefusesNegativeMaximum) {
    GaugeModel gauge;
    gauge.SetMaxValue(20);
    gauge.SetProgress(10);
    EXPECT_THROW(gauge.SetMaxValue(-1), std::invalid_argument);
    EXPECT_EQ(gauge.MaxValue(), 20);
    EXPECT_EQ(gauge.Progress(), 10);
}

// Sizes past 2 GiB: maximum and positions shrink by one factor, so the bar moves in proportion
// and no number overflows the gauge.
TEST(GaugeScale, KeepsEveryValueWithinTheGaugeAndInProportion) {
    struct Case {
        uint64_t maximum;
        int32_t shownMaximum;
    };
    const uint64_t gib = 1ull << 30;
    // 2^31 and 3000000000 are halved. Halving 5 GiB still leaves it above INT32_MAX, so it is
    // divided by 4, giving 1342177280. UINT64_MAX ends at INT32_MAX.
    const Case cases[] = {
        {0, 0}, {4242, 4242}, {INT32_MAX, INT32_MAX}, {1ull << 31, 1 << 30}, {3000000000ull, 1500000000},
        {5 * gib, static_cast<int32_t>(5 * gib / 4)}, {UINT64_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        const GaugeScale scale(c.maximum);
        EXPECT_EQ(scale.Maximum(), c.shownMaximum);
        EXPECT_EQ(scale.Position(c.maximum), scale.Maximum());
        EXPECT_EQ(scale.Position(0), 0);
    }
}

TEST(GaugeScale, AFiveGibibyteFileMovesTheBarInSteps) {
    const uint64_t size = 5ull << 30;
    const GaugeScale scale(size);
    GaugeModel gauge;
    gauge.SetMaxValue(scale.Maximum());
    int32_t last = -1;
    for (int tenth = 0; tenth <= 10; ++tenth) {
        gauge.SetProgress(scale.Position(size / 10 * tenth));
        EXPECT_GT(gauge.Progress(), last) << tenth;
        EXPECT_NEAR(gauge.Fraction(), tenth / 10.0, 1e-6) << tenth;
        last = gauge.Progress();
    }
    // A position 1 MiB past the size still shows the full bar.
    gauge.SetProgress(scale.Position(size + (1ull << 20)));
    EXPECT_EQ(gauge.Progress(), gauge.MaxValue());
}
