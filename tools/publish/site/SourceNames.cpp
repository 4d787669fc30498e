#include "tools/publish/site/SourceNames.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "data/SafePath.h"

namespace publish {

namespace {

// ASCII letters folded, as the file systems of the players' machines compare names.
std::string Folded(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool UrlSafe(char c) {
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    return std::string("-._~!$&'()*+,;=@/").find(c) != std::string::npos;
}

}  // namespace

std::string ToListPath(const std::string& relativePath) {
    std::string path = relativePath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string RefusalReason(const std::string& relativePath) {
    // A "\" inside a source name would become a folder separator in the list.
    if (relativePath.find('\\') != std::string::npos)
        return "contains \"\\\", which the launcher reads as a folder separator";
    // Everything else is the launcher's own rule, so the two can never disagree.
    const std::string problem = ListPathProblem(ToListPath(relativePath));
    // A player's copy of the client used as the source holds the launcher's own files; listed,
    // they would be written over every player's own (the state's record of the accepted list).
    if (!problem.empty() && problem == ReservedNameProblem(ToListPath(relativePath)))
        return problem + ": the launcher makes it in every player's folder, so it cannot be published; "
                         "remove it from the source client (or add it to Exclude)";
    return problem;
}

std::vector<std::string> CaseClashes(const std::vector<std::string>& relativePaths) {
    std::map<std::string, std::string> files, folders;  // folded -> as found, the first one
    for (const std::string& path : relativePaths) {
        files.emplace(Folded(path), path);
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            folders.emplace(Folded(path.substr(0, slash)), path.substr(0, slash));
    }
    std::vector<std::string> clashes;
    for (const std::string& path : relativePaths) {
        const std::string folded = Folded(path);
        const std::string& file = files.at(folded);
        if (file != path)
            clashes.push_back(path + ": differs from " + file + " only in letter case");
        const auto folder = folders.find(folded);
        if (folder != folders.end())
            clashes.push_back(path + ": differs from the folder " + folder->second + " only in letter case");
    }
    return clashes;
}

std::vector<std::string> ArchiveNameWarnings(const std::vector<std::string>& relativePaths) {
    std::set<std::string> folded;
    for (const std::string& path : relativePaths)
        folded.insert(Folded(path));
    std::vector<std::string> warnings;
    for (const std::string& path : relativePaths) {
        const std::string name = Folded(path);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bz2") == 0 && folded.count(name.substr(0, name.size() - 4)))
            warnings.push_back(path + ": the launcher downloads the archive of " + path.substr(0, path.size() - 4) +
                               " to this name, so every update of that file replaces it and then removes it");
    }
    return warnings;
}

std::string UrlWarning(const std::string& relativePath) {
    for (char c : relativePath) {
        if (UrlSafe(c))
            continue;
        if (c == ' ')
            return "contains a blank";
        if (static_cast<unsigned char>(c) >= 0x80)
            return "contains non-ASCII characters";
        return std::string("contains '") + c + "'";
    }
    return "";
}

}  // namespace publish
