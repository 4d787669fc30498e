// Files put on the disk together: each file's own failure comes back at its place, and the
// others are on the disk all the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/File.h"
#include "platform/FileFaults.h"
#include "platform/Files.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;

// Turns on failing flushes for names ending in ending, unless it is empty, and always turns them
// off on destruction, so the injected failure covers only the scope it lives in.
struct FailingFlushes {
    explicit FailingFlushes(const std::string& ending) {
        if (!ending.empty())
            platform::testing::FailFlushesOf(ending);
    }
    ~FailingFlushes() { platform::testing::StopFailingFlushes(); }
};

// Rethrows the stored exception to read its message; exceptions not derived from std::exception
// pass through uncaught.
std::string What(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

TEST(SyncAll, EachFileTellsItsOwnFailureAndTheOthersAreOnTheDisk) {
    struct Case {
        const char* name;
        size_t count;
        const char* failingEnding;  // the flush of the file whose name ends so fails ("": none)
        int closedAt;               // a file closed before the flush (-1: none)
        std::vector<int> failed;    // the files that must come back failed
    };
    // In "both", file 0 is closed and file 29's flush fails, so both come back failed while the
    // rest succeed; "none at all" expects an empty result.
    const Case cases[] = {
        {"one file", 1, "", -1, {}},
        {"many files", 40, "", -1, {}},
        {"one whose disk fails", 12, "file7.part", -1, {7}},
        {"one that is closed already", 5, "", 2, {2}},
        {"both", 30, "file29.part", 0, {0, 29}},
        {"none at all", 0, "", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Writing a file under sub makes the sub folder exist before the odd-numbered files are
        // created in it.
        dir.Write("sub/.keep", "");
        std::vector<std::unique_ptr<platform::File>> files;
        std::vector<platform::File*> batch;
        for (size_t i = 0; i < c.count; ++i) {
            // Two folders: one flush may stand for the files of both.
            const std::string name = dir / ((i % 2 ? "sub/file" : "file") + std::to_string(i) + ".part");
            files.push_back(std::make_unique<platform::File>(name, platform::File::Mode::CreateTruncate));
            const std::string contents = "contents of file " + std::to_string(i);
            files.back()->Write(contents.data(), contents.size());
            // batch keeps the files' order, so failures[i] is matched with files[i] below; files
            // keeps ownership.
            batch.push_back(files.back().get());
        }
        if (c.closedAt >= 0)
            files[static_cast<size_t>(c.closedAt)]->Close();
        std::vector<std::exception_ptr> failures;
        {
            // The scope ends the injected failures before the files below are closed and read
            // back.
            const FailingFlushes failing(c.failingEnding);
            failures = platform::File::SyncAll(batch);
        }
        // SyncAll returns one entry per file, null where that file's flush succeeded.
        ASSERT_EQ(failures.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            const bool shouldFail = std::find(c.failed.begin(), c.failed.end(), static_cast<int>(i)) != c.failed.end();
            ASSERT_EQ(static_cast<bool>(failures[i]), shouldFail);
            if (shouldFail) {
                const std::string what = What(failures[i]);
                EXPECT_NE(what.find("cannot flush to disk"), std::string::npos) << what;
                EXPECT_NE(what.find(files[i]->Path()), std::string::npos) << what;
                continue;
            }
            // Closed before reading back; failed files skip this through the continue above.
            files[i]->Close();
            EXPECT_EQ(testing_support::ReadFileBytes(files[i]->Path()), "contents of file " + std::to_string(i));
        }
    }
}

TEST(SyncAll, AFailingDiskIsALocalWriteError) {
    TempDir dir;
    platform::File file(dir / "kept.part", platform::File::Mode::CreateTruncate);
    file.Write("x", 1);
    std::vector<std::exception_ptr> failures;
    {
        const FailingFlushes failing("kept.part");
        failures = platform::File::SyncAll({&file});
    }
    ASSERT_EQ(failures.size(), 1u);
    try {
        std::rethrow_exception(failures[0]);
    } catch (const platform::LocalWriteError& error) {
        // The injected flush failure must not be reported as running out of room.
        EXPECT_FALSE(error.OutOfRoom()) << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "not a LocalWriteError: " << error.what();
    }
}

TEST(FlushFolders, FoldersThatAreThereAreFlushed) {
    TempDir dir;
    dir.Write("a/x", "");
    dir.Write("b/c/y", "");
    // Folders given after their own subfolder, and nested ones, flush without an exception; an
    // empty list does too.
    EXPECT_NO_THROW(platform::FlushFolders({dir / "a", dir / "b/c", dir / "b"}));
    EXPECT_NO_THROW(platform::FlushFolders({}));
}
