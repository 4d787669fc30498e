/*
 * Checks a published folder or update server the way launchers use it, turning every fault it
 * finds into a VerifyProblem. The list archive is fetched once, and two copies are kept: the
 * unpacked text is parsed, and the compressed bytes are what the signature is verified against.
 * The signature's trusted comment must then match the parsed list. The surviving entries go to
 * CheckSelfLauncher, then to parallel archive checks through CheckAll, then to pack and bundle
 * checks. One atomic byte counter is shared across all stages and feeds the progress line and
 * ArchiveBytes.
 */
#include "tools/publish/verify/VerifySite.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <set>

#include "data/ListComment.h"
#include "data/ListEntry.h"
#include "data/Minisign.h"
#include "data/Misc.h"
#include "data/SafePath.h"
#include "platform/OrderedPool.h"
#include "tools/publish/launcher/CodeSign.h"
#include "tools/publish/launcher/LauncherBlock.h"
#include "tools/publish/site/PublishConfig.h"
#include "tools/publish/verify/BundleCheck.h"
#include "tools/publish/verify/PackCheck.h"
#include "tools/publish/verify/SiteReader.h"
#include "tools/publish/verify/StreamCheck.h"

namespace publish {

namespace {

// Far above any real list; a server handing out endless data must not fill the memory.
constexpr size_t MaxListSize = 256u << 20;
// Bound on the compressed list; the copy kept for signature checking stops growing at the same
// size (64 MiB, next to 256 MiB unpacked).
constexpr size_t MaxListArchiveSize = 64u << 20;

// An accepted entry with the section it came from; only "self" entries are also checked against
// the URL.
struct Listed {
    std::string Section;
    ListEntry Entry;
};

// The non-empty trimmed lines between "[name]" and "[/name]", read as the launcher reads them.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& name) {
    std::vector<std::string> found;
    // Only an exact match of a whole trimmed line counts, and only the first "[name]"; without a
    // closing "[/name]" the section runs to the end of the list.
    const auto open = std::find(lines.begin(), lines.end(), "[" + name + "]");
    if (open == lines.end())
        return found;
    for (auto line = open + 1; line != lines.end() && *line != "[/" + name + "]"; ++line)
        if (!line->empty())
            found.push_back(*line);
    return found;
}

// At most 18 digits keeps every value below the range of int64, so the std::stoll and std::stoull
// calls on vetted text cannot overflow.
bool IsDecimal(const std::string& text) {
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Exactly 32 lowercase hex digits; an uppercase digest is refused.
bool IsDigestText(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The value of "key|value" in the settings section; "" when none.
std::string Setting(const std::vector<std::string>& settings, const std::string& key) {
    // The first line whose last "|" field equals key wins and its first field is returned; a
    // one-field line equal to key returns the key itself.
    for (const std::string& line : settings) {
        const TStringList fields = SplitFields(line, "|");
        if (!fields.empty() && fields.back() == key)
            return fields.front();
    }
    return "";
}

// Collects a response body in memory, raising once it would pass minisign::MaxSignatureFileSize
// instead of growing without bound.
class TextSink : public platform::HttpSink {
public:
    void Begin(int64_t) override {}
    void Write(const void* data, size_t count) override {
        if (text.size() + count > minisign::MaxSignatureFileSize)
            throw std::runtime_error("the signature is far larger than a signature file");
        text.append(static_cast<const char*>(data), count);
    }
    std::string text;
};

// The checks of one archive: "" when it matches its entry.
std::string CheckArchive(const SiteReader& site, const ListEntry& entry, std::atomic<uint64_t>& bytesRead) {
    // Backslashes become slashes and ".bz2" is added, e.g. "system\a.dll" is fetched as
    // "system/a.dll.bz2".
    const std::string archive = ReplaceAll(entry.Path, "\\", "/") + ".bz2";
    // Checks the stream without keeping its contents (no consumer) and adds every chunk to the
    // shared counter, so progress moves while one large archive is still being read.
    struct CountingCheck : StreamCheck {
        CountingCheck(std::atomic<uint64_t>& read, uint64_t listedSize)
            : StreamCheck(nullptr, ListedArchiveLimits(listedSize)), read_(read) {}
        void Write(const void* data, size_t count) override {
            StreamCheck::Write(data, count);
            read_ += count;
        }
        std::atomic<uint64_t>& read_;
    } check(bytesRead, std::stoull(entry.Size));
    const Fetched fetched = site.Fetch(archive, check);
    if (fetched.Outcome == FetchOutcome::Missing)
        return entry.Path + ": its archive " + archive + " is missing (" + fetched.Error + ")";
    if (fetched.Outcome == FetchOutcome::Failed)
        return entry.Path + ": its archive " + archive + " cannot be read: " + fetched.Error;
    const StreamCheck::Result result = check.Finish();
    // Tested before Problem: when the limits derived from the listed size stop the read, the fault
    // is reported as a size overrun.
    if (result.ArchiveSize > std::stoull(entry.Size))
        return entry.Path + ": its archive " + archive + " is larger than the list's size field says (" + entry.Size +
               " bytes): reading stopped there";
    // Problems beginning "cut short" read as "is cut short ..."; every other problem gets "bad: ".
    if (!result.Problem.empty())
        return entry.Path + ": its archive " + archive + " is " + (result.Problem.rfind("cut short", 0) == 0 ? "" : "bad: ") +
               result.Problem;
    // A digest mismatch and a size mismatch are both reported in one text, the path written once
    // and the parts joined by "; ".
    std::string problem;
    if (result.Digest != entry.Digest)
        problem = entry.Path + ": its archive unpacks to other contents than listed (MD5 " + result.Digest +
                  ", the list says " + entry.Digest + "): a stale or changed archive";
    if (std::to_string(result.ArchiveSize) != entry.Size)
        problem += (problem.empty() ? entry.Path + ": " : "; ") + std::string("its archive is ") +
                   std::to_string(result.ArchiveSize) + " bytes, the list's size field says " + entry.Size;
    return problem;
}

// A problem "path: reason" as the lines above write them: the path is up to the first ": "
// (no list path holds a colon).
void AddProblem(std::vector<VerifyProblem>& problems, const std::string& text) {
    // Splits at the first ": "; text without it keeps an empty Path and the whole text as Reason.
    const size_t colon = text.find(": ");
    problems.push_back(colon == std::string::npos ? VerifyProblem{"", text, text}
                                                  : VerifyProblem{text.substr(0, colon), text.substr(colon + 2), text});
}

// Runs check(i) for every i below count on jobs threads and adds the problems it returns to
// problems in the order of i. A check that raises is a problem too, named by name(i): nothing
// leaves a thread. advance(done) moves the live line, also while a large file is read.
template <typename Check, typename Name, typename Advance>
void CheckAll(size_t count, unsigned jobs, std::vector<VerifyProblem>& problems, const Check& check, const Name& name,
              const Advance& advance) {
    // Each task turns any exception into a problem text named by name(i), so no exception escapes
    // a worker thread.
    OrderedPool<std::string> checks(count, jobs, count, [&](size_t i) {
        try {
            return check(i);
        } catch (const std::exception& error) {
            return name(i) + ": " + error.what();
        } catch (...) {
            return name(i) + ": unknown error";
        }
    });
    // Results are taken strictly in index order; polling every 100 ms keeps advance running while
    // a slow check holds up the next result.
    for (size_t done = 0; done < count;) {
        advance(done);
        if (!checks.WaitNext(std::chrono::milliseconds(100)))
            continue;
        const std::string problem = checks.Take();
        const std::string path = name(done++);
        // A result that begins with its own name and ": " is split into Path and Reason; other
        // non-empty text is kept whole under that name; an empty result means no problem.
        if (problem.rfind(path + ": ", 0) == 0)
            problems.push_back(VerifyProblem{path, problem.substr(path.size() + 2), problem});
        else if (!problem.empty())
            problems.push_back(VerifyProblem{path, problem, problem});
    }
}

bool SameUrl(std::string a, std::string b) {
    for (std::string* url : {&a, &b}) {
        if (url->empty() || url->back() != '/')
            *url += '/';
        std::transform(url->begin(), url->end(), url->begin(), [](unsigned char c) { return std::tolower(c); });
    }
    return a == b;
}

// The launcher the list hands out as "self" must update from the URL verified (as its base URL
// or a mirror) and take the list served there: one that does not moves every player who takes
// it away from this server, or leaves them refusing every list.
void CheckSelfLauncher(const SiteReader& site, const ListEntry& entry, const std::string& servedList,
                       VerifyReport& report) {
    const std::string archive = ReplaceAll(entry.Path, "\\", "/") + ".bz2";
    std::string program;
    StreamLimits limits = ListedArchiveLimits(std::stoull(entry.Size));
    // The whole program is held in memory, so its unpacked size is also capped at MaxListSize.
    limits.MaxContent = std::min<uint64_t>(limits.MaxContent, MaxListSize);
    StreamCheck check([&](const char* data, size_t count) { program.append(data, count); }, limits);
    const Fetched fetched = site.Fetch(archive, check);
    // Returns quietly without setting SelfChecked; CheckArchive reports the same archive's fault.
    if (fetched.Outcome != FetchOutcome::Read || !check.Finish().Problem.empty())
        return;  // the archive's own check names that
    const auto problem = [&](const std::string& reason) {
        report.Problems.push_back(VerifyProblem{entry.Path, reason, entry.Path + ": " + reason});
    };
    LauncherConfig config;
    try {
        config = ReadLauncherConfig(program, entry.Path);
    } catch (const std::exception& error) {
        problem(std::string("the self launcher cannot be checked against ") + site.Base() + ": " + error.what());
        return;
    }
    // The base URL first, then every mirror; any one equal to the served base is enough.
    std::vector<std::string> urls = {LauncherBaseUrl(config)};
    const std::vector<std::string> mirrors = LauncherMirrorUrls(config);
    urls.insert(urls.end(), mirrors.begin(), mirrors.end());
    if (std::none_of(urls.begin(), urls.end(), [&](const std::string& url) { return SameUrl(url, site.Base()); })) {
        std::string from;
        for (const std::string& url : urls)
            from += (from.empty() ? "" : ", ") + url;
        problem("the self launcher updates from " + from + ", not from " + site.Base() +
                ": players who take it leave this server; configure it with --host or --mirror for this URL");
    }
    // Signature checks apply only when the launcher carries a key.
    if (!config.PublicKey.empty()) {
        const std::string refuses = "the self launcher takes only lists signed with " + config.PublicKey;
        // An unsigned list ends the check here, leaving SelfChecked false.
        if (!report.Signed) {
            problem(refuses + ", and the list is not signed: players who take it refuse every list");
            return;
        }
        try {
            TextSink signature;
            // Fetched again on its own; raising SignatureError lets the catch below report it like
            // a bad signature.
            if (site.Fetch("files.lst.bz2.minisig", signature).Outcome != FetchOutcome::Read)
                throw minisign::SignatureError("files.lst.bz2.minisig cannot be read");
            const minisign::Signature parsed = minisign::ParseSignature(signature.text);
            // Verified over the compressed bytes as served, which is what launchers receive.
            minisign::Verify(minisign::ParsePublicKey(config.PublicKey), parsed, servedList);
            const std::string channel = minisign::ParseListComment(parsed.TrustedComment).Channel;
            // A signature valid for another channel still gets the list refused.
            if (channel != config.Channel)
                problem(refuses + " for channel " + config.Channel + ", and the list is signed for channel " + channel +
                        ": players who take it refuse the list");
        } catch (const std::exception& error) {
            problem(refuses + ", and the list's signature does not verify with it (" + error.what() +
                    "): players who take it refuse the list");
        }
    }
    // Reached despite a URL or channel problem; SelfChecked then means the launcher was read and
    // checked, not that it passed.
    report.SelfChecked = true;
}

}  // namespace

VerifyReport VerifySite(const VerifyOptions& options, VerifyProgress& progress) {
    VerifyReport report;
    // All fetches go through this one reader, so a folder and a URL are checked the same way.
    const SiteReader site(options.Base);

    // The list, unpacked in memory: one complete bzip2 stream.
    std::string text;
    StreamLimits listLimits;
    listLimits.MaxArchive = MaxListArchiveSize;
    listLimits.MaxContent = MaxListSize;
    // Appends each unpacked chunk to text; the limits make an endless or huge stream a problem
    // instead of a memory failure.
    StreamCheck listCheck([&](const char* data, size_t count) { text.append(data, count); }, listLimits);
    // The compressed bytes too: the signature is over the list as served.
    struct KeepingCheck : platform::HttpSink {
        // Passes every chunk to listCheck and keeps the compressed bytes too, because the
        // signature covers the archive, not its contents.
        explicit KeepingCheck(StreamCheck& check) : check_(check) {}
        void Begin(int64_t size) override { check_.Begin(size); }
        void Write(const void* data, size_t count) override {
            check_.Write(data, count);
            // The kept copy stops at MaxListArchiveSize, the same bound listLimits puts on the
            // archive.
            if (served.size() + count <= MaxListArchiveSize)
                served.append(static_cast<const char*>(data), count);
        }
        StreamCheck& check_;
        std::string served;
    } keeping(listCheck);
    const Fetched list = site.Fetch("files.lst.bz2", keeping);
    // Without a readable list there is nothing to check further, so the report ends with this one
    // problem.
    if (list.Outcome != FetchOutcome::Read) {
        AddProblem(report.Problems, "files.lst.bz2: " + std::string(list.Outcome == FetchOutcome::Missing ? "missing" : "cannot be read") +
                                  " (" + list.Error + ")");
        return report;
    }
    const StreamCheck::Result listResult = listCheck.Finish();
    // A broken or oversized stream ends verification too; text would be incomplete.
    if (!listResult.Problem.empty()) {
        AddProblem(report.Problems, "files.lst.bz2: " + listResult.Problem);
        return report;
    }
    // Counts the list's bytes first; the shared counter below starts from this value.
    report.ArchiveBytes += listResult.ArchiveSize;

    TextSink signature;
    const Fetched signatureFetch = site.Fetch("files.lst.bz2.minisig", signature);
    // Only a read signature counts as Signed; a failed read is a problem on its own, a missing one
    // only when a key is given.
    report.Signed = signatureFetch.Outcome == FetchOutcome::Read;
    if (signatureFetch.Outcome == FetchOutcome::Failed)
        AddProblem(report.Problems, "files.lst.bz2.minisig: cannot be read: " + signatureFetch.Error);
    // What the trusted comment vouches for, once the signature held.
    std::optional<minisign::ListComment> comment;
    // What the signature says of itself, for the report; only the key's check makes it true.
    if (report.Signed) {
        // Fills SignedBy, Expires and Channel from the signature's own claims; parse errors are
        // ignored here.
        try {
            const minisign::Signature parsed = minisign::ParseSignature(signature.text);
            report.SignedBy = minisign::KeyIdText(parsed.KeyId);
            const minisign::ListComment said = minisign::ParseListComment(parsed.TrustedComment);
            report.Expires = said.Expires;
            report.Channel = said.Channel;
        } catch (const std::exception&) {
            // Unreadable: with a key the check below names why; without one nothing is claimed.
        }
    }
    if (!options.PublicKey.empty()) {
        if (signatureFetch.Outcome == FetchOutcome::Missing) {
            // Launchers with the key need a signature, so a missing one is a problem only in this
            // case.
            AddProblem(report.Problems, "files.lst.bz2.minisig: missing; launchers built with the key refuse the list");
        } else if (report.Signed) {
            try {
                const minisign::Signature parsed = minisign::ParseSignature(signature.text);
                // Verified over keeping.served, the compressed bytes as fetched.
                minisign::Verify(minisign::ParsePublicKey(options.PublicKey), parsed, keeping.served);
                // comment is set only after Verify passed, so the trusted-comment checks below run
                // only on a vouched comment.
                comment = minisign::ParseListComment(parsed.TrustedComment);
                report.SignatureChecked = true;
                // Replaces the unverified channel read above with the verified one.
                report.Channel = comment->Channel;
            } catch (const minisign::SignatureError& error) {
                AddProblem(report.Problems, "files.lst.bz2.minisig: " + std::string(error.what()) +
                                          "; launchers built with the key refuse the list");
            }
        }
    }

    std::vector<std::string> lines;
    // Splits on '\n' and trims each line; "a\n\nb" gives "a", "" and "b", and a final newline adds
    // no empty line.
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(Trim(text.substr(start, end - start)));
        start = end + 1;
    }
    const std::vector<std::string> settings = Section(lines, "settings");
    const std::string rev = Setting(settings, "Rev");
    // Rev stays -1 unless the setting is decimal, which also makes the std::stoll call sound.
    if (IsDecimal(rev))
        report.Rev = std::stoll(rev);
    else
        AddProblem(report.Problems, "files.lst: the settings have no decimal Rev; launchers stop their run");
    if (comment) {
        // Launchers refuse a list its signature does not vouch for, just as a bad signature.
        const std::string refused = "; launchers built with the key refuse the list";
        if (comment->File != "files.lst.bz2")
            AddProblem(report.Problems, "files.lst.bz2.minisig: its trusted comment names file:" + comment->File +
                                      ", not files.lst.bz2" + refused);
        // Compared only when the list's own Rev is decimal; otherwise that problem is already
        // named.
        if (IsDecimal(rev) && comment->Rev != report.Rev)
            AddProblem(report.Problems, "files.lst.bz2.minisig: its trusted comment vouches for rev:" +
                                      std::to_string(comment->Rev) + ", the list is revision " + rev + refused);
        // An expiry at or before the current time counts as expired.
        if (comment->Expires && *comment->Expires <= static_cast<int64_t>(std::time(nullptr)))
            AddProblem(report.Problems, "files.lst.bz2.minisig: the list expired at " + minisign::UtcText(*comment->Expires) +
                                            refused + "; publish it again");
    }
    if (!IsDecimal(Setting(settings, "ModHosts")))
        AddProblem(report.Problems, "files.lst: the settings have no decimal ModHosts; launchers stop their run");

    // The launcher takes the first line of "self" only.
    std::vector<Listed> entries;
    // Rules are tried in order and only the first failure is named; a rejected entry is not
    // checked further, and a line that fails to parse is named by its section.
    auto take = [&](const std::string& section, const std::string& line) {
        try {
            const ListEntry entry = ParseListEntry(line);
            std::string problem;
            // "self" holds a program name, so it gets the name check instead of the path rule
            // other sections use.
            if (section == "self" && !SelfNameProblem(entry.Path).empty())
                problem = "the launcher's program name " + SelfNameProblem(entry.Path);
            else if (section != "self" && !IsSafeListPath(entry.Path))
                problem = "a path the launcher refuses to write";
            else if (!IsDigestText(entry.Digest))
                problem = "the digest is not 32 lowercase hexadecimal digits";
            else if (!IsDecimal(entry.Size))
                problem = "the size field is not a decimal number";
            if (!problem.empty())
                report.Problems.push_back(VerifyProblem{entry.Path, problem, section + ": " + entry.Path + ": " + problem});
            else
                entries.push_back(Listed{section, entry});
        } catch (const std::exception& error) {
            report.Problems.push_back(VerifyProblem{section, error.what(), section + ": " + error.what()});
        }
    };
    const std::vector<std::string> self = Section(lines, "self");
    // Only the first "self" line is taken, matching the launcher; later ones are ignored.
    if (!self.empty())
        take("self", self.front());
    // Critical before normal: this order is the list order that archive problems follow.
    for (const char* section : {"files_critical", "files_normal"})
        for (const std::string& line : Section(lines, section))
            take(section, line);
    // Counts only accepted entries.
    report.Files = entries.size();

    // Against the served URL: players who take the self launcher must still update from here.
    if (site.IsUrl())
        for (const Listed& listed : entries)
            if (listed.Section == "self")
                CheckSelfLauncher(site, listed.Entry, keeping.served, report);

    // Every archive, by several threads; the problems are put back in list order.
    std::atomic<uint64_t> bytesRead{report.ArchiveBytes};
    // Archive problems land in entries order whatever order the threads finish in.
    CheckAll(entries.size(), options.Jobs, report.Problems,
             [&](size_t i) { return CheckArchive(site, entries[i].Entry, bytesRead); },
             [&](size_t i) { return entries[i].Entry.Path; },
             [&](size_t done) { progress.Advance(done, entries.size(), bytesRead); });
    // Ensures the progress line ends at all files done.
    progress.Advance(entries.size(), entries.size(), bytesRead);

    // Packs, one per digest: identical files share one.
    if (Setting(settings, "Packs") == "1") {
        // std::set removes duplicate digests and sorts them, so identical files share one pack and
        // pack problems come in digest order.
        std::set<std::string> unique;
        for (const Listed& listed : entries)
            unique.insert(listed.Entry.Digest);
        const std::vector<std::string> digests(unique.begin(), unique.end());
        CheckAll(digests.size(), options.Jobs, report.Problems,
                 [&](size_t i) { return CheckPack(site, digests[i], bytesRead); },
                 [&](size_t i) { return "packs/" + digests[i]; },
                 [&](size_t) { progress.Advance(entries.size(), entries.size(), bytesRead); });
        report.Packs = digests.size();
    }
    // The bundles the list names, of packs and of indexes, each in its index's order.
    for (const auto& [set, checked] : {std::pair{chunks::BundleSet::Packs, &report.Bundles},
                                       std::pair{chunks::BundleSet::Indexes, &report.IndexBundles}}) {
        // An empty setting means the list names no bundles of this set.
        const std::string bundles = Setting(settings, chunks::BundleSetting(set));
        if (bundles.empty())
            continue;
        // Every digest the list accepted, for CheckBundles to compare against.
        std::set<std::string> listed;
        for (const Listed& entry : entries)
            listed.insert(entry.Entry.Digest);
        for (const std::string& problem : CheckBundles(site, bundles, listed, bytesRead, *checked, set))
            AddProblem(report.Problems, problem);
        progress.Advance(entries.size(), entries.size(), bytesRead);
    }
    // The final count includes the list, the archives, the packs and the bundles.
    report.ArchiveBytes = bytesRead;
    report.CodeSigning = SelfLauncherCodeSigning(site);  // over the same connections
    return report;
}

}  // namespace publish
