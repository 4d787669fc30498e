/*
 * Writes a shell link through COM and, when the settings say one is due, puts a link on the
 * desktop that starts this program in the game folder. MakeDesktopShortcut joins DesktopFolder,
 * OwnProgramPath and SaveShortcut, and each step throws a platform error when it fails.
 */
#include "launcher/Shortcut.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "launcher/Com.h"
#include "launcher/Settings.h"
#include "platform/Error.h"

std::string DesktopFolder() {
    char buffer[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE))
        throw platform::IoError("cannot find the desktop folder");
    return buffer;
}

std::string OwnProgramPath() {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw platform::IoError("cannot find the name of the running program");
        // A length equal to the buffer size means the name was cut short, so the buffer doubles
        // (261, 522, ...) and the call repeats.
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);  // truncated: a long path
    }
}

namespace {
std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0)
        throw platform::ConversionError("cannot convert the file name " + text);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    // The count from -1 includes the terminating null: "a.lnk" gives 6, cut back here to 5.
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}
}  // namespace

void SaveShortcut(const std::string& linkPath, const std::string& target, const std::string& workingDirectory,
                  const std::string& description) {
    const std::string what = "cannot write the shortcut " + linkPath;
    // Declared first, the apartment outlives link and file, which are destroyed before it at the
    // end of the scope.
    ComApartment apartment;
    ComPtr<IShellLinkA> link;
    ThrowIfFailed(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.PutVoid()),
                  what);
    ThrowIfFailed(link->SetDescription(description.c_str()), what);
    ThrowIfFailed(link->SetPath(target.c_str()), what);
    ThrowIfFailed(link->SetWorkingDirectory(workingDirectory.c_str()), what);
    ComPtr<IPersistFile> file;
    ThrowIfFailed(link->QueryInterface(IID_IPersistFile, file.PutVoid()), what);
    ThrowIfFailed(file->Save(Widen(linkPath).c_str(), FALSE), what);
}

std::string MakeDesktopShortcut(const TStringList& settings) {
    // Any value other than exactly "0" means the shortcut is not due, and nothing is written.
    if (settings.at(Setting::ShortcutDone) != "0")
        return "";
    const std::string linkPath = DesktopFolder() + "\\" + settings.at(Setting::ShortcutName) + ".lnk";
    SaveShortcut(linkPath, OwnProgramPath(), settings.at(Setting::GameDir), "Play Lineage II");
    return linkPath;
}
