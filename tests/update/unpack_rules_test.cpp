// What an unpacked file must be before it may replace anything: the list's file (its digest),
// and never larger than a bound, so that neither a swapped archive nor a bomb gets through.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/md5.h"
#include "platform/File.h"
#include "tests/support/Bz2Bomb.h"
#include "tests/support/Bz2Compress.h"
#include "tests/support/TempDir.h"
#include "tests/support/BZip2.h"
#include "update/unpack/SizeLimits.h"
#include "update/unpack/UnpackArchive.h"
#include "data/WorkingNames.h"

using namespace testing_support;

namespace {

// Fixed pseudo-random data that is identical on every run. Every fifth byte is the top byte of a
// linear congruential step, and the rest cycle through 19 letters, so the data compresses well but
// not to almost nothing. For example, i = 1 gives 'b' and i = 5 gives a state byte.
std::string Sample(size_t size) {
    std::string data(size, '\0');
    uint32_t x = 7;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = static_cast<char>(i % 5 == 0 ? x >> 24 : 'a' + i % 19);
    }
    return data;
}

enum class Outcome { Unpacked, Refused, NotBzip2 };

// Unpacks archive as a run does, from a file or from memory; what came of it, with the folder
// afterwards.
struct Result {
    Outcome outcome = Outcome::Unpacked;
    std::string error;
    std::string contents;
    std::vector<std::string> left;  // "a.dat.bz2", "a.dat.torvane-part" when still there
};

// fromFile picks the route: the archive is written to disk and given to UnpackArchive, or it is
// given from memory to UnpackBytes, with archiveName used only as its name. The work file is
// closed before it is read back. Any exception other than the two caught here escapes and fails
// the test.
Result Unpack(const std::string& archive, const UnpackRules& rules, bool fromFile) {
    TempDir dir;
    const std::string archiveName = dir / "a.dat.bz2";
    const std::string workName = dir / (std::string("a.dat") + WorkSuffix);
    Result result;
    try {
        if (fromFile) {
            dir.Write("a.dat.bz2", archive);
            platform::File work = UnpackArchive(archiveName, workName, nullptr, nullptr, rules);
            work.Close();
        } else {
            platform::File work = UnpackBytes(archive, archiveName, workName, nullptr, nullptr, rules);
            work.Close();
        }
        result.contents = dir.Read(std::string("a.dat") + WorkSuffix);
    } catch (const UnpackRefused& error) {
        result.outcome = Outcome::Refused;
        result.error = error.what();
    } catch (const BZip2Error& error) {
        result.outcome = Outcome::NotBzip2;
        result.error = error.what();
    }
    // A good unpack should leave only the working file; a refused or broken one should leave
    // neither file.
    for (const std::string& name : std::vector<std::string>{"a.dat.bz2", "a.dat" + std::string(WorkSuffix)})
        if (dir.Exists(name))
            result.left.push_back(name);
    return result;
}

}  // namespace

TEST(UnpackRules, OnlyTheListedFileWithinTheBoundIsHandedOver) {
    const std::string data = Sample(300000);
    const std::string archive = Bz2Compress(data);
    const std::string other = Bz2Compress("a program nobody listed");
    struct Case {
        const char* name;
        std::string archive;
        uint64_t limit;
        std::string digest;
        Outcome outcome;
        const char* says;  // a piece of the error
    };
    // UnpackLimit of a small archive is its 64 MiB floor, far above 300000 bytes. A bound equal to
    // data.size() passes, and one byte less is refused. 1 << 20 is the 1048576 in the bomb's
    // message.
    const Case cases[] = {
        {"the listed file", archive, UnpackLimit(archive.size()), BytesDigestHex(data), Outcome::Unpacked, ""},
        {"exactly at the bound", archive, data.size(), BytesDigestHex(data), Outcome::Unpacked, ""},
        {"no digest asked for", archive, data.size(), "", Outcome::Unpacked, ""},
        {"another file in the listed file's place", other, UnpackLimit(other.size()), BytesDigestHex(data), Outcome::Refused,
         "the unpacked file does not match the list's digest"},
        {"the digest in capitals", archive, data.size(), "0123456789ABCDEF0123456789ABCDEF", Outcome::Refused,
         "does not match the list's digest"},
        {"one byte past the bound", archive, data.size() - 1, BytesDigestHex(data), Outcome::Refused, "unpacks to more than"},
        {"a bomb", ZeroBomb(3).Archive, 1 << 20, "", Outcome::Refused, "unpacks to more than 1048576 bytes"},
        {"a stream without end", EndlessZeros(2000), 8 << 20, "", Outcome::Refused, "unpacks to more than"},
    };
    for (const Case& c : cases) {
        for (const bool fromFile : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fromFile ? ", from a file" : ", from memory"));
            UnpackRules rules;
            rules.SizeLimit = c.limit;
            rules.Digest = c.digest;
            const Result result = Unpack(c.archive, rules, fromFile);
            EXPECT_EQ(result.outcome, c.outcome) << result.error;
            // For the successful cases says is "", and find("") returns 0, so this check passes
            // whatever the error text is.
            EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
            if (c.outcome == Outcome::Unpacked) {
                EXPECT_TRUE(result.contents == data);
                EXPECT_EQ(result.left, std::vector<std::string>{"a.dat" + std::string(WorkSuffix)});
            } else {
                // The error names the archive, and nothing of it stays.
                EXPECT_NE(result.error.find("a.dat.bz2"), std::string::npos) << result.error;
                EXPECT_EQ(result.left, std::vector<std::string>{});
            }
        }
    }
}

// The hand-made bombs are what they claim: libbz2's own streams, as large as said.
TEST(UnpackRules, TheBombsUnpackToWhatTheySay) {
    const Bz2Bomb bomb = ZeroBomb(2);
    UnpackRules rules;
    rules.SizeLimit = bomb.Unpacked;
    const Result whole = Unpack(bomb.Archive, rules, false);
    EXPECT_EQ(whole.outcome, Outcome::Unpacked) << whole.error;
    EXPECT_EQ(whole.contents.size(), bomb.Unpacked);
    EXPECT_EQ(whole.contents.find_first_not_of('\0'), std::string::npos);
    // The bomb's unpacked size is more than a thousand times its archive, which is more than
    // UnpackLimit's factor allows.
    EXPECT_GT(bomb.Unpacked, 1000 * bomb.Archive.size());

    // Without a bound that stops it first, a stream without end is cut short.
    const std::string endless = EndlessZeros(100);
    // With the bound set to UINT64_MAX, the size rule never fires, so it is the bzip2 reader that
    // ends the endless stream, as a BZip2Error.
    rules.SizeLimit = UINT64_MAX;
    EXPECT_EQ(Unpack(endless, rules, false).outcome, Outcome::NotBzip2);
}

// The bound is a thousand times the archive size, with a 64 MiB floor: 1000 bytes would give
// 1000000, below the floor, so the floor applies; 1 MiB gives 1000 MiB; 3000000000 gives
// 3000000000000.
TEST(UnpackRules, TheBoundGrowsWithTheArchiveFromAFloor) {
    EXPECT_EQ(UnpackLimit(0), 64ull << 20);
    EXPECT_EQ(UnpackLimit(1000), 64ull << 20);
    EXPECT_EQ(UnpackLimit(1ull << 20), 1000ull << 20);
    EXPECT_EQ(UnpackLimit(3000000000ull), 3000000000000ull);
    // A thousand times UINT64_MAX exceeds 64 bits, so this only requires that the result does not
    // wrap around to a small bound.
    EXPECT_GE(UnpackLimit(UINT64_MAX), UINT64_MAX / 1000);
}
