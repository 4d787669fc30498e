/*
 * Tests RunProgram and ProgramFolder. The RunProgram tests copy the helper program into temporary
 * folders, run it, and wait for the "<name>.started" marker it writes, which holds its working
 * folder. The fixture saves the current folder when it is built, and TearDown restores it before
 * the temporary folder is removed. The tests expect that RunProgram returns whether the program
 * started and leaves the current folder at the program's folder. A missing folder must raise an
 * IoError naming it, and a failed start must leave the current folder as it was.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "data/Misc.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;

// The helper program lies next to this test, whose working folder is the build folder.
std::string MarkerProgram() { return platform::CurrentDirectory() + platform::PathSeparator + START_MARKER_NAME; }

// What follows the name of the helper program ("" or ".exe").
std::string ProgramSuffix() {
    const std::string name = START_MARKER_NAME;
    // With a name such as "start_marker.exe" the last dot gives ".exe"; a name without a dot gives
    // "".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Waits until one of the files appears.
bool WaitForEither(const std::string& path, const std::string& other) {
    // 300 tries 100 ms apart give up after about 30 seconds. The wait ends as soon as either file
    // exists, so a wrongly started program ends it as well.
    for (int i = 0; i < 300; ++i) {
        if (platform::FileExists(path) || platform::FileExists(other))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class RunProgramTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Leave the temporary folder before it goes, and let a started program end first:
        // Windows keeps a running program's file.
        platform::SetCurrentDirectory(saved_);
        // Up to 50 tries 100 ms apart (about 5 seconds). The loop stops once the file is gone or
        // its removal succeeds.
        for (int i = 0; i < 50 && platform::FileExists(program_) && !platform::RemoveFile(program_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // Initialised when the fixture is built, before any test moves the current folder, so TearDown
    // can go back to it.
    std::string saved_ = platform::CurrentDirectory();
    TempDir dir;
    // The copied program that TearDown removes; tests that copy none leave it empty.
    std::string program_;
};

TEST_F(RunProgramTest, StartsTheProgramInItsFolderWhosePathHasBlanks) {
    const std::string folder = dir / "Game Client/system dir";
    platform::ForceDirectories(folder);
    const std::string program = program_ = folder + platform::PathSeparator + "start_marker" + ProgramSuffix();
    ASSERT_TRUE(platform::CopyFileOverwrite(MarkerProgram(), program));
    // Unquoted, the command line would start this one ("...\Game" + ".exe") instead.
    ASSERT_TRUE(platform::CopyFileOverwrite(MarkerProgram(), dir / ("Game" + ProgramSuffix())));

    EXPECT_TRUE(RunProgram(program));

    // RunProgram is expected to leave the current folder at the program's own folder.
    EXPECT_EQ(platform::CurrentDirectory(), folder);
    const std::string started = folder + platform::PathSeparator + "start_marker.started";
    const std::string wrong = folder + platform::PathSeparator + "Game.started";
    // Waiting for either marker lets a start of the wrong program end the wait quickly and be
    // reported below.
    ASSERT_TRUE(WaitForEither(started, wrong)) << "no program started";
    EXPECT_FALSE(platform::FileExists(wrong)) << "the program before the blank was started";
    ASSERT_TRUE(platform::FileExists(started));
    // The marker holds the helper's working folder, so equality means it ran with its own folder
    // as its working folder.
    EXPECT_EQ(testing_support::ReadFileBytes(started), folder);  // it ran in its own folder
}

TEST_F(RunProgramTest, MissingFolderRaisesAnErrorNamingIt) {
    const std::string folder = dir / "No Such Folder";
    const std::string program = folder + platform::PathSeparator + "start_marker" + ProgramSuffix();
    const std::string before = platform::CurrentDirectory();
    try {
        RunProgram(program);
        FAIL() << "no error for a missing folder";
    } catch (const platform::IoError& error) {
        EXPECT_NE(std::string(error.what()).find(folder), std::string::npos) << error.what();
    }
    // Whether or not the error was raised, the current folder must be the one from before the
    // call.
    EXPECT_EQ(platform::CurrentDirectory(), before);
}

TEST_F(RunProgramTest, AProgramThatCannotStartLeavesTheCurrentFolderAsItWas) {
    const std::string folder = dir / "system";
    platform::ForceDirectories(folder);
    // A null contents means the file is never created; otherwise it is written as plain text that
    // cannot start.
    struct Case { const char* name; const char* contents; };
    const Case cases[] = {
        {"missing.exe", nullptr},
        {"not-a-program.exe", "plain text, no program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = folder + platform::PathSeparator + c.name;
        if (c.contents)
            testing_support::WriteFileBytes(program, c.contents);
        const std::string before = platform::CurrentDirectory();

        // A folder that exists but a program that cannot start gives false rather than an IoError.
        EXPECT_FALSE(RunProgram(program));

        EXPECT_EQ(platform::CurrentDirectory(), before);
    }
}

TEST_F(RunProgramTest, ABareNameStartsFromTheCurrentFolder) {
    const std::string program = "start_marker" + ProgramSuffix();
    program_ = dir / program;
    ASSERT_TRUE(platform::CopyFileOverwrite(MarkerProgram(), program_));
    // A folder named after the first character: where a bare name used to lead.
    platform::ForceDirectories(dir / "s");
    std::string folder = dir.Path();
    // dir.Path() ends in a separator; dropping it makes folder comparable with CurrentDirectory().
    folder.pop_back();
    platform::SetCurrentDirectory(folder);

    RunProgram(program);

    EXPECT_EQ(platform::CurrentDirectory(), folder);
    const std::string started = dir / "start_marker.started";
    // The second path is where the marker would appear if the bare name were started from the
    // folder "s".
    ASSERT_TRUE(WaitForEither(started, dir / "s/start_marker.started")) << "no program started";
    EXPECT_EQ(testing_support::ReadFileBytes(started), folder);
}

TEST_F(RunProgramTest, ADriveRelativePathStartsFromThatDrivesFolder) {
    if (platform::PathSeparator != '\\')
        GTEST_SKIP() << "drives are a Windows matter";
    const std::string program = "start_marker" + ProgramSuffix();
    program_ = dir / program;
    ASSERT_TRUE(platform::CopyFileOverwrite(MarkerProgram(), program_));
    std::string folder = dir.Path();
    folder.pop_back();
    // The first character is the drive letter, so a folder of that name inside dir would catch a
    // path misread as the relative folder "C".
    platform::ForceDirectories(dir / folder.substr(0, 1));
    platform::SetCurrentDirectory(folder);

    // "C:start_marker.exe": the program in the current folder of drive C, which is this one.
    RunProgram(folder.substr(0, 2) + program);

    EXPECT_EQ(platform::CurrentDirectory(), folder);
    const std::string started = dir / "start_marker.started";
    // Passing the one marker twice just waits for it alone.
    ASSERT_TRUE(WaitForEither(started, started)) << "no program started";
    EXPECT_EQ(testing_support::ReadFileBytes(started), folder);
}

TEST(ProgramFolder, EndsAtTheLastSeparator) {
    struct Case { const char* path; const char* windows; const char* posix; };
    const Case cases[] = {
        {"l2.exe", "", ""},
        {"C:\\Game\\system\\l2.exe", "C:\\Game\\system\\", ""},
        {"C:\\l2.exe", "C:\\", ""},
        {"C:l2.exe", "C:", ""},
        {"C:/Game/l2.exe", "C:/Game/", "C:/Game/"},
        {"/opt/game/l2", "/opt/game/", "/opt/game/"},
        {"/l2", "/", "/"},
        {"game/", "game/", "game/"},
    };
    // Each case gives the result for a backslash and for a slash separator. With slashes only,
    // "C:\\Game\\system\\l2.exe" has no separator and yields "", and "C:l2.exe" yields "" where
    // Windows keeps "C:".
    for (const Case& c : cases)
        EXPECT_EQ(platform::ProgramFolder(c.path), platform::PathSeparator == '\\' ? c.windows : c.posix) << c.path;
}

}  // namespace
