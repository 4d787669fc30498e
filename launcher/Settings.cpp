#include "launcher/Settings.h"

#include "platform/Files.h"

#ifndef TORVANE_UPDATE_URL
#error "TORVANE_UPDATE_URL comes from the build (update/CMakeLists.txt)"
#endif

std::string BuiltInUpdateUrl() { return TORVANE_UPDATE_URL; }

TStringList MakeSettings(const std::string& currentDirectory, const std::string& updateUrl) {
    TStringList settings(Setting::Count);
    // A drive root already ends in its separator.
    settings[Setting::GameDir] = currentDirectory;
    if (settings[Setting::GameDir].empty() || settings[Setting::GameDir].back() != '\\')
        settings[Setting::GameDir] += '\\';
    settings[Setting::NewsUrl] = updateUrl + "index.html";
    settings[Setting::UpdateUrl] = updateUrl;
    settings[Setting::ShortcutName] = "Lineage II";
    settings[Setting::ShortcutDone] = "0";
    settings[Setting::CreateBackup] = "0";
    settings[Setting::Revision] = "0";
    settings[Setting::GameExe] = "system\\l2.exe";
    return settings;
}

TStringList MakeSettings() { return MakeSettings(platform::CurrentDirectory(), BuiltInUpdateUrl()); }
