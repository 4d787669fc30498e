// --expires-after: which durations the publisher takes, and what it writes into the list's
// trusted comment with them.
#include <gtest/gtest.h>

#include <string>

#include "data/ListComment.h"
#include "tools/common/CommandLine.h"
#include "tools/publish/sign/ExpiryOption.h"
#include "tools/publish/sign/ListSigner.h"

namespace {

// A case expects the seconds, or 0 for a UsageError; the accepted texts are digits followed by one
// lower-case d, h, m or s, from 1 second up to 3650 days, and leading zeros are taken (007h is
// 25200 s).
TEST(ExpiryOption, TakesANumberAndOneUnit) {
    struct Case {
        const char* text;
        int64_t seconds;  // 0: refused
    } cases[] = {
        {"30d", 30 * 86400}, {"12h", 12 * 3600}, {"15m", 900},  {"90s", 90},        {"1s", 1},
        {"3650d", 3650 * int64_t{86400}},    {"007h", 7 * 3600},
        {"3651d", 0},        {"0d", 0},        {"0s", 0},    {"30", 0},         {"d", 0},
        {"", 0},             {"-5d", 0},       {"+5d", 0},   {"5 d", 0},        {" 5d", 0},
        {"5D", 0},           {"5w", 0},        {"1.5h", 0},  {"5dd", 0},        {"99999999999999999999s", 0},
    };
    for (const Case& c : cases) {
        if (c.seconds) {
            EXPECT_EQ(publish::ParseExpiresAfter(c.text), c.seconds) << c.text;
        } else {
            EXPECT_THROW(publish::ParseExpiresAfter(c.text), tools::UsageError) << c.text;
        }
    }
}

TEST(ExpiryOption, TheCommentSaysWhenTheListExpires) {
    // The key is built from filler strings of fixed lengths; only the comment text is checked, not
    // a signature.
    const auto key = [] { return publish::SecretKey(std::string(8, 'k'), std::string(32, 's'), std::string(32, 'p')); };
    // Expiry after 3600 s with the clock fixed at 1700000000 gives expires:1700003600, the last of
    // four tab-separated fields.
    const publish::ListSigner expiring(key(), 3600, [] { return int64_t{1700000000}; });
    EXPECT_EQ(expiring.TrustedComment(7), "timestamp:1700000000\tfile:files.lst.bz2\trev:7\texpires:1700003600");
    const minisign::ListComment comment = minisign::ParseListComment(expiring.TrustedComment(7));
    EXPECT_EQ(comment.File, "files.lst.bz2");
    EXPECT_EQ(comment.Rev, 7);
    EXPECT_EQ(comment.Expires, 1700003600);

    // With no expiry the expires field is left out and the parsed Expires is empty.
    const publish::ListSigner lasting(key(), std::nullopt, [] { return int64_t{1700000000}; });
    EXPECT_EQ(lasting.TrustedComment(7), "timestamp:1700000000\tfile:files.lst.bz2\trev:7");
    EXPECT_FALSE(minisign::ParseListComment(lasting.TrustedComment(7)).Expires);
}

}  // namespace
