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
