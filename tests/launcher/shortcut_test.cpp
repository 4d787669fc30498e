/*
 * Exercises desktop shortcut creation against the real desktop folder. Each test builds settings
 * for a temporary game folder, asks MakeDesktopShortcut for a link, and reads it back through the
 * shell link object to check its target, working directory and description. A RemoveAfterwards
 * guard deletes each link when the test leaves. The last tests cover the ShortcutDone flag and the
 * error raised when a link cannot be saved.
 */
#include "launcher/Shortcut.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/Com.h"
#include "launcher/Settings.h"
#include "tests/support/TempDir.h"

namespace {

struct LinkContents {
    std::string target;
    std::string workingDirectory;
    std::string description;
};

// Reads a shortcut back through the shell's own link object.
LinkContents ReadShortcut(const std::string& linkPath) {
    // The apartment is declared first so every COM pointer below is released before it is torn
    // down.
    ComApartment apartment;
    ComPtr<IShellLinkA> link;
    ThrowIfFailed(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.PutVoid()),
                  "shell link");
    ComPtr<IPersistFile> file;
    ThrowIfFailed(link->QueryInterface(IID_IPersistFile, file.PutVoid()), "persist file");
    const std::wstring wide(linkPath.begin(), linkPath.end());
    ThrowIfFailed(file->Load(wide.c_str(), STGM_READ), "load " + linkPath);
    char buffer[MAX_PATH + 1] = {};
    LinkContents contents;
    // SLGP_RAWPATH returns the target as stored, without expanding environment strings; the one
    // buffer is reused for each field, and each is copied out before the next call.
    ThrowIfFailed(link->GetPath(buffer, sizeof buffer, nullptr, SLGP_RAWPATH), "path");
    contents.target = buffer;
    ThrowIfFailed(link->GetWorkingDirectory(buffer, sizeof buffer), "working directory");
    contents.workingDirectory = buffer;
    ThrowIfFailed(link->GetDescription(buffer, sizeof buffer), "description");
    contents.description = buffer;
    return contents;
}

// Removes the shortcut a test made, on every path out.
class RemoveAfterwards {
public:
    explicit RemoveAfterwards(std::string path) : path_(std::move(path)) {}
    // The result of DeleteFileA is ignored, so a link that was never written leaves nothing to
    // fail on.
    ~RemoveAfterwards() { DeleteFileA(path_.c_str()); }
    RemoveAfterwards(const RemoveAfterwards&) = delete;
    RemoveAfterwards& operator=(const RemoveAfterwards&) = delete;

private:
    std::string path_;
};

// Each test names its own shortcut: tests of other programs may make "Lineage II.lnk" meanwhile.
TStringList SettingsFor(const std::string& gameDir, const std::string& shortcutName) {
    // The last character of gameDir is dropped because MakeSettings appends a separator; the
    // working directory then matches game.Path() exactly, as the first shortcut test checks.
    TStringList settings = MakeSettings(gameDir.substr(0, gameDir.size() - 1), "http://127.0.0.1/updater/c4/rus/");
    settings[Setting::ShortcutName] = shortcutName;
    return settings;
}

size_t ShortcutsNamed(const std::string& folder, const std::string& prefix) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            ++count;
    return count;
}

TEST(Shortcut, DesktopFolderOfThePrefixExists) {
    const std::string desktop = DesktopFolder();
    ASSERT_FALSE(desktop.empty());
    // Callers append a backslash and the link name, so a trailing separator here would double it.
    EXPECT_NE(desktop.back(), '\\');
    EXPECT_TRUE(std::filesystem::is_directory(desktop)) << desktop;
}

TEST(Shortcut, StartsThisProgramInTheGameFolder) {
    testing_support::TempDir game;
    const TStringList settings = SettingsFor(game.Path(), "Torvane shortcut test 1");
    const std::string link = MakeDesktopShortcut(settings);
    RemoveAfterwards cleanup(link);

    EXPECT_EQ(link, DesktopFolder() + "\\Torvane shortcut test 1.lnk");
    ASSERT_TRUE(std::filesystem::exists(link)) << link;
    const LinkContents contents = ReadShortcut(link);
    EXPECT_EQ(contents.target, OwnProgramPath());
    EXPECT_EQ(contents.workingDirectory, game.Path());
    EXPECT_EQ(contents.description, "Play Lineage II");
}

TEST(Shortcut, SecondStartFromAnotherFolderReplacesIt) {
    testing_support::TempDir first;
    testing_support::TempDir second;
    const std::string name = "Torvane shortcut test 2";
    const std::string link = MakeDesktopShortcut(SettingsFor(first.Path(), name));
    RemoveAfterwards cleanup(link);
    ASSERT_EQ(ReadShortcut(link).workingDirectory, first.Path());

    // Making the link again under the same name must return the same path and overwrite the file
    // rather than add a second one.
    EXPECT_EQ(MakeDesktopShortcut(SettingsFor(second.Path(), name)), link);
    EXPECT_EQ(ReadShortcut(link).workingDirectory, second.Path());
    EXPECT_EQ(ShortcutsNamed(DesktopFolder(), name), 1u);
}

TEST(Shortcut, NotMadeWhenAlreadyDone) {
    testing_support::TempDir game;
    TStringList settings = SettingsFor(game.Path(), "Torvane shortcut test 3");
    settings[Setting::ShortcutDone] = "1";
    // With ShortcutDone set, nothing is written and the empty string stands for no link.
    EXPECT_EQ(MakeDesktopShortcut(settings), "");
    EXPECT_FALSE(std::filesystem::exists(DesktopFolder() + "\\Torvane shortcut test 3.lnk"));
}

TEST(Shortcut, UnwritableFolderRaisesNamingTheShortcut) {
    const std::string link = "C:\\no such folder\\x.lnk";
    try {
        SaveShortcut(link, OwnProgramPath(), "C:\\", "Play Lineage II");
        FAIL() << "saved into a missing folder";
    } catch (const std::runtime_error& error) {
        // Only the message is checked: it has to contain the full link path so the failure says
        // which shortcut could not be saved.
        EXPECT_NE(std::string(error.what()).find(link), std::string::npos) << error.what();
    }
}

}  // namespace
