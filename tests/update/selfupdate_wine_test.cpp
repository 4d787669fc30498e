// A self-update that really happens: the old updater downloads its new build, starts
// Update.bat, is stopped by it, and the new build starts in its place.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/Files.h"
#include "tests/support/TempDir.h"
#include "tests/update/RunFixture.h"

using namespace testing_support;

namespace {

// The helper's build. Its copy in the game folder runs under a name with blanks, which the batch
// must quote to delete, rename and start the right file.
const char HelperName[] = "torvane_selftest_prog.exe";

std::string HelperPath() {
    char own[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    const std::string self(own, length);
    return self.substr(0, self.find_last_of('\\') + 1) + HelperName;
}

class ProcessHandles {
public:
    ProcessHandles() = default;
    ~ProcessHandles() {
        if (info.hThread)
            CloseHandle(info.hThread);
        if (info.hProcess)
            CloseHandle(info.hProcess);
    }
    ProcessHandles(const ProcessHandles&) = delete;
    ProcessHandles& operator=(const ProcessHandles&) = delete;
    PROCESS_INFORMATION info{};
};

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// Starts the program at path in its folder; false when the system refused.
bool StartIn(const std::string& folder, const std::string& path, ProcessHandles& started) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + path + "\"";
    return CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                          &started.info) != FALSE;
}

// One whole self-update in folder (with a trailing separator), started from the old build there
// under the name programName.
void SelfUpdateIn(const std::string& folder, const std::string& programName) {
    const std::string oldBuild = ReadFileBytes(HelperPath());
    // Trailing bytes do not disturb a Windows program, and give the new build its own digest.
    const std::string newBuild = oldBuild + "TORVANE-SELFTEST-NEW-BUILD";

    UpdateSite site;
    site.Publish(programName, newBuild);
    ListText list;
    list.Self = {site.Entry(programName)};
    site.PublishList(list.Text());

    auto in = [&](const std::string& name) { return folder + name; };
    auto exists = [&](const std::string& name) { return platform::FileExists(in(name)); };
    WriteFileBytes(in(programName), oldBuild);
    WriteFileBytes(in("selftest-url.txt"), site.BaseUrl());

    ProcessHandles old;
    ASSERT_TRUE(StartIn(folder, in(programName), old)) << GetLastError();

    const bool newRan = WaitFor([&] { return exists("selftest-new-ran.txt"); }, std::chrono::seconds(120));
    const std::string log = exists("selftest-old.log") ? ReadFileBytes(in("selftest-old.log")) : "";
    ASSERT_TRUE(newRan) << "old build's steps:\n" << log;
    // The batch removes itself last.
    EXPECT_TRUE(WaitFor([&] { return !exists("Update.bat"); }, std::chrono::seconds(30)));

    EXPECT_EQ(WaitForSingleObject(old.info.hProcess, 10000), WAIT_OBJECT_0) << "the old build is still running";
    EXPECT_FALSE(exists("selftest-old-not-stopped.txt"));
    EXPECT_EQ(site.ArchiveRequests(programName), 1);
    EXPECT_EQ(ReadFileBytes(in(programName)), newBuild);
    EXPECT_FALSE(exists(std::string(programName) + ".New"));
    EXPECT_FALSE(exists(std::string(programName) + ".bz2"));
    EXPECT_FALSE(exists("files.lst"));
    EXPECT_EQ(log.find("ShowStatus(Update Failed)"), std::string::npos) << log;
}

}  // namespace

TEST(SelfUpdateUnderWindows, OldBuildIsStoppedAndTheNewOneStarts) {
    TempDir game;
    SelfUpdateIn(game.Path(), "torvane selftest prog.exe");
}

// cmd expands "%" inside the batch's quoted paths unless it is written "%%".
TEST(SelfUpdateUnderWindows, AGameFolderWithAPercentSign) {
    TempDir root;
    platform::ForceDirectories(root / "100% game");
    SelfUpdateIn(root / "100% game\\", "torvane selftest percent.exe");
}

// The batch stops the process that wrote it, not every one of that name: a launcher of another
// game folder, started under the same name, goes on running.
TEST(SelfUpdateUnderWindows, ALauncherOfTheSameNameElsewhereRunsOn) {
    const std::string name = "torvane selftest same name.exe";
    TempDir other;
    // Without "selftest-url.txt" its run fails at once, and then it waits to be stopped.
    WriteFileBytes(other.Path() + name, ReadFileBytes(HelperPath()));
    ProcessHandles bystander;
    ASSERT_TRUE(StartIn(other.Path(), other.Path() + name, bystander)) << GetLastError();
    ASSERT_TRUE(WaitFor([&] { return platform::FileExists(other.Path() + "selftest-old-finished.txt"); },
                        std::chrono::seconds(60)));

    TempDir game;
    SelfUpdateIn(game.Path(), name);

    EXPECT_EQ(WaitForSingleObject(bystander.info.hProcess, 0), WAIT_TIMEOUT) << "the other launcher was stopped too";
    TerminateProcess(bystander.info.hProcess, 0);
    WaitForSingleObject(bystander.info.hProcess, 10000);
}
