#include "tools/publish/site/ListText.h"

namespace publish {

namespace {

void Section(std::string& text, const std::string& name, const std::vector<std::string>& lines) {
    text += "[" + name + "]\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    text += "[/" + name + "]\r\n";
}

std::vector<std::string> Entries(const std::vector<ListedFile>& files) {
    std::vector<std::string> lines;
    lines.reserve(files.size());
    for (const ListedFile& file : files)
        lines.push_back(file.Path + "|" + file.Digest + "|" + std::to_string(file.ArchiveSize));
    return lines;
}

}  // namespace

std::string BuildListText(int32_t rev, const PublishConfig& config, const std::optional<ListedFile>& self,
                          const std::vector<ListedFile>& critical, const std::vector<ListedFile>& normal,
                          bool packs, const std::string& bundles, const std::string& indexBundles) {
    std::string text;
    std::vector<std::string> settings = {"Rev|" + std::to_string(rev), "ModHosts|" + std::to_string(config.ModHosts)};
    if (packs)
        settings.push_back("Packs|1");
    // The list's signature vouches for the index by its digest; launchers that do not know the
    // key never look it up.
    if (!bundles.empty())
        settings.push_back("Bundles|" + bundles);
    if (!indexBundles.empty())
        settings.push_back("IndexBundles|" + indexBundles);
    // Written only when asked for, so that a list without it stays as it always was.
    if (config.Prune)
        settings.push_back("Prune|1");
    Section(text, "settings", settings);
    std::vector<std::string> hosts;
    for (const HostMapping& mapping : config.Hosts)
        hosts.push_back(mapping.Ip + "|" + mapping.Host);
    Section(text, "hosts", hosts);
    Section(text, "self", self ? Entries({*self}) : std::vector<std::string>{});
    Section(text, "files_critical", Entries(critical));
    Section(text, "files_normal", Entries(normal));
    return text;
}

}  // namespace publish
