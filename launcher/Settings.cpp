/*
 * Fills the fixed settings list for a game folder and an update server, and builds the built-in
 * base and mirror URLs, which share the configured scheme and path and differ only in host.
 */
#include "launcher/Settings.h"

#include "launcher/BuiltInConfig.h"
#include "platform/Files.h"

// Scheme and host come from the configuration block; the path is the server layout's.
std::string BuiltInUpdateUrl() { return BuiltInScheme() + "://" + BuiltInHost() + "/updater/c4/rus/"; }

std::vector<std::string> BuiltInMirrorUrls() {
    std::vector<std::string> urls;
    for (const std::string& host : BuiltInMirrors())
        urls.push_back(BuiltInScheme() + "://" + host + "/updater/c4/rus/");
    return urls;
}

TStringList MakeSettings(const std::string& currentDirectory, const std::string& updateUrl) {
    TStringList settings(Setting::Count);
    // A drive root already ends in its separator.
    settings[Setting::GameDir] = currentDirectory;
    // "C:\" stays as it is, "C:\Games" becomes "C:\Games\", and an empty directory becomes "\".
    if (settings[Setting::GameDir].empty() || settings[Setting::GameDir].back() != '\\')
        settings[Setting::GameDir] += '\\';
    // Appended as is, so updateUrl should end in "/" as the built-in URLs do.
    settings[Setting::NewsUrl] = updateUrl + "index.html";
    settings[Setting::UpdateUrl] = updateUrl;
    settings[Setting::ShortcutName] = BuiltInShortcutName();
    settings[Setting::ShortcutDone] = "0";
    settings[Setting::CreateBackup] = "0";
    settings[Setting::Revision] = "0";
    settings[Setting::GameExe] = "system\\l2.exe";
    return settings;
}

TStringList MakeSettings() { return MakeSettings(platform::CurrentDirectory(), BuiltInUpdateUrl()); }
