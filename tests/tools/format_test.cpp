/*
 * Checks the text helpers for byte counts, durations, transfer rates, progress bars and
 * fixed-width fields against exact strings, including where rounding, unit changes and
 * out-of-range inputs fall.
 */
#include "tools/common/Format.h"

#include <gtest/gtest.h>

namespace {

// Below 1024 a count is shown whole in B; KiB and MiB get one decimal and GiB two, e.g. 12345678 /
// 1048576 ≈ 11.77, shown as "11.8 MiB".
TEST(FormatTest, BytesInBinaryUnits) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"},
        {1048576, "1.0 MiB"}, {12345678, "11.8 MiB"}, {1073741824, "1.00 GiB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(tools::FormatBytes(bytes), text) << bytes;
}

// Under a minute a duration keeps one decimal of seconds, then switches to m:ss and h:mm:ss (3723
// s is 1 h 2 min 3 s); a negative duration gives "--:--" and a negative rate "0 B/s".
TEST(FormatTest, DurationsAndRates) {
    EXPECT_EQ(tools::FormatDuration(0.42), "0.4 s");
    EXPECT_EQ(tools::FormatDuration(59.94), "59.9 s");
    EXPECT_EQ(tools::FormatDuration(65), "1:05");
    EXPECT_EQ(tools::FormatDuration(3723), "1:02:03");
    EXPECT_EQ(tools::FormatDuration(-1), "--:--");
    EXPECT_EQ(tools::FormatRate(2048), "2.0 KiB/s");
    EXPECT_EQ(tools::FormatRate(-5), "0 B/s");
}

// The fraction is clamped to 0..1 and the filled cells round down, so 0.99 × 4 = 3.96 fills 3 of
// 4; FitToWidth pads with spaces or cuts to exactly the width.
TEST(FormatTest, BarsAreClampedAndFitted) {
    EXPECT_EQ(tools::RenderBar(0, 4), "[----]");
    EXPECT_EQ(tools::RenderBar(0.5, 4), "[##--]");
    EXPECT_EQ(tools::RenderBar(0.99, 4), "[###-]");
    EXPECT_EQ(tools::RenderBar(1, 4), "[####]");
    EXPECT_EQ(tools::RenderBar(7, 4), "[####]");
    EXPECT_EQ(tools::RenderBar(-1, 4), "[----]");
    EXPECT_EQ(tools::FitToWidth("abc", 5), "abc  ");
    EXPECT_EQ(tools::FitToWidth("abcdef", 4), "abcd");
}

}  // namespace
