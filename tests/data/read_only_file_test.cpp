// A file opened to be read whole, sequentially or through mapped views: its bytes and size as
// they were when it opened, errors naming it, and the handle owned across moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/Error.h"
#include "platform/FileMapping.h"
#include "platform/SequentialFile.h"
#include "tests/data/ReadingOpeners.h"
#include "tests/support/NoiseBytes.h"
#include "tests/support/TempDir.h"

using namespace testing_support;

namespace {

// Reads 4096-byte chunks, appending only the count each Read returns, until a Read returns 0,
// which ends the loop as the end of the file.
std::string ReadToEnd(platform::SequentialFile& file) {
    std::string bytes;
    char buffer[4096];
    while (const size_t got = file.Read(buffer, sizeof buffer))
        bytes.append(buffer, got);
    return bytes;
}

// Copies exactly length bytes from the pointer View returns, so the string compares with Bytes
// byte for byte, zero bytes included.
std::string Viewed(platform::FileMapping& mapping, uint64_t offset, size_t length) {
    return std::string(reinterpret_cast<const char*>(mapping.View(offset, length)), length);
}

// The IoError statement raises; "" when it raises none.
template <typename Statement>
std::string ErrorOf(Statement statement) {
    // Only IoError is caught, so any other exception leaves ErrorOf and fails the test that called
    // it.
    try {
        statement();
        return "";
    } catch (const platform::IoError& error) {
        return error.what();
    }
}

// Three whole alignment blocks plus 123 bytes: with ViewAlignment A the file is 3A+123 bytes, so
// the view from offset A covers 2A+123 bytes and ends on the file's last byte.
const std::string Bytes = NoiseBytes(3 * platform::FileMapping::ViewAlignment + 123, 11);

}  // namespace

TEST(ReadOnlyFile, ReadAndMappedTheBytesAreTheFiles) {
    TempDir dir;
    dir.Write("a.dat", Bytes);
    platform::SequentialFile file(dir / "a.dat");
    EXPECT_EQ(file.Size(), Bytes.size());
    EXPECT_EQ(file.Path(), dir / "a.dat");
    EXPECT_EQ(ReadToEnd(file), Bytes);

    platform::FileMapping mapping(dir / "a.dat");
    EXPECT_EQ(mapping.Size(), Bytes.size());
    EXPECT_EQ(mapping.Path(), dir / "a.dat");
    // The start of the second aligned block, a nonzero aligned offset that View is expected to
    // accept.
    const uint64_t second = platform::FileMapping::ViewAlignment;
    EXPECT_EQ(Viewed(mapping, second, Bytes.size() - second), Bytes.substr(second));
    EXPECT_EQ(Viewed(mapping, 0, Bytes.size()), Bytes);
    // An offset one byte past an alignment boundary is refused with the same message as a range
    // that runs past the end.
    EXPECT_EQ(ErrorOf([&] { mapping.View(second + 1, 1); }), "cannot map a view of " + dir / "a.dat" + " (outside the file)");
    // A length one byte longer than the file, from offset 0.
    EXPECT_EQ(ErrorOf([&] { mapping.View(0, Bytes.size() + 1); }),
              "cannot map a view of " + dir / "a.dat" + " (outside the file)");
}

TEST(ReadOnlyFile, AnEmptyFileOpensWithNothingToReadOrView) {
    TempDir dir;
    dir.Write("empty", "");
    platform::SequentialFile file(dir / "empty");
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(ReadToEnd(file), "");
    platform::FileMapping mapping(dir / "empty");
    EXPECT_EQ(mapping.Size(), 0u);
    // In an empty file even a one-byte view at offset 0 is outside the file.
    EXPECT_EQ(ErrorOf([&] { mapping.View(0, 1); }), "cannot map a view of " + dir / "empty" + " (outside the file)");
}

TEST(ReadOnlyFile, AMissingFileIsAnErrorNamingIt) {
    TempDir dir;
    // SCOPED_TRACE labels each failure with the opener's use, so a failure shows which way of
    // opening it came from.
    for (const ReadingOpener& opener : ReadingOpeners) {
        SCOPED_TRACE(opener.use);
        const std::string error = OpenError(opener, dir / "missing.dat");
        // rfind at position 0 only checks that the message starts with this prefix; the reason
        // after the parenthesis is not compared.
        EXPECT_EQ(error.rfind("cannot open: " + dir / "missing.dat" + " (", 0), 0u) << error;
    }
}

// The handle goes with a move: the moved-from object has none to read or map, and the one
// assigned to closes its own first and reads the other's.
TEST(ReadOnlyFile, AMoveTakesTheHandleAlong) {
    TempDir dir;
    dir.Write("a.dat", Bytes);
    dir.Write("b.dat", "another file");

    platform::SequentialFile file(dir / "a.dat");
    platform::SequentialFile moved(std::move(file));
    EXPECT_EQ(ErrorOf([&] { ReadToEnd(file); }).rfind("cannot read a closed file", 0), 0u);
    platform::SequentialFile assigned(dir / "b.dat");
    assigned = std::move(moved);
    EXPECT_EQ(ErrorOf([&] { ReadToEnd(moved); }).rfind("cannot read a closed file", 0), 0u);
    EXPECT_EQ(assigned.Path(), dir / "a.dat");
    EXPECT_EQ(assigned.Size(), Bytes.size());
    EXPECT_EQ(ReadToEnd(assigned), Bytes);

    platform::FileMapping mapping(dir / "a.dat");
    // The view is taken before the move and its copy thrown away; the whole-file view through
    // assignedMapping below must still work.
    Viewed(mapping, 0, 10);  // a view that moves along too
    platform::FileMapping movedMapping(std::move(mapping));
    // Only checks that View on the moved-from mapping raises an IoError; its message is not
    // compared.
    EXPECT_NE(ErrorOf([&] { mapping.View(0, 1); }), "");
    platform::FileMapping assignedMapping(dir / "b.dat");
    assignedMapping = std::move(movedMapping);
    EXPECT_NE(ErrorOf([&] { movedMapping.View(0, 1); }), "");
    EXPECT_EQ(assignedMapping.Path(), dir / "a.dat");
    EXPECT_EQ(assignedMapping.Size(), Bytes.size());
    EXPECT_EQ(Viewed(assignedMapping, 0, Bytes.size()), Bytes);
}
