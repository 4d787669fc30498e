/*
 * Turns a tool's argument list into option values, flags and positionals checked against a list of
 * option specs, and reads counts and the version request from it. ParseArgs walks the arguments
 * once and looks up each "--name" in the specs; Has, Value and All then read the maps it filled.
 * ParseCount reads plain decimal text and checks the cap at each digit, and its min..max form
 * wraps it so that any failure gives one message. AnswerVersion prints the version line only when
 * AsksForVersion finds "--version" before any "--".
 */
#include "tools/common/CommandLine.h"

#include <cctype>
#include <cstdio>

namespace tools {

std::string ParsedArgs::Value(const std::string& name, const std::string& fallback) const {
    const auto found = Values.find(name);
    return found == Values.end() ? fallback : found->second;
}

std::vector<std::string> ParsedArgs::All(const std::string& name) const {
    const auto found = Repeated.find(name);
    return found == Repeated.end() ? std::vector<std::string>() : found->second;
}

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything not starting with "--" is positional, including "-" and "-x"; after a bare "--"
        // every argument is positional, even one that looks like an option.
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            parsed.Positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        // The name stops at the first '=', so "--out=a=b" gives the name "out" and, below, the
        // value "a=b".
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const OptionSpec* option = nullptr;
        // When several specs share a name, the last one is used.
        for (const OptionSpec& candidate : specs)
            if (candidate.Name == name)
                option = &candidate;
        if (!option)
            throw UsageError("unknown option --" + name);
        // Has looks at both flags and values, so a second use is caught for either kind;
        // repeatable options skip this, and a repeatable flag is stored once in the set, so its
        // count is lost.
        if (parsed.Has(name) && !option->Repeatable)
            throw UsageError("--" + name + " given twice");
        if (!option->TakesValue) {
            if (equals != std::string::npos)
                throw UsageError("--" + name + " takes no value");
            parsed.Flags.insert(name);
            continue;
        }
        if (equals != std::string::npos) {
            parsed.Values[name] = arg.substr(equals + 1);
        } else {
            if (i + 1 >= args.size())
                throw UsageError("--" + name + " needs a value");
            // The next argument is taken as the value whatever it looks like, so "--out --force"
            // gives out the value "--force"; ++i keeps it from being read again as an option.
            parsed.Values[name] = args[++i];
        }
        // Values keeps only the last value of a repeatable option, while Repeated keeps each in
        // order: "--tag a --tag b" gives Value "b" and All {"a", "b"}.
        if (option->Repeatable)
            parsed.Repeated[name].push_back(parsed.Values[name]);
    }
    return parsed;
}

int64_t ParseCount(const std::string& text, const std::string& option, int64_t max) {
    const std::string problem = "--" + option + " needs a whole number from 0 to " + std::to_string(max) +
                                ", not \"" + text + "\"";
    // Empty text fails, and so does text longer than 19 characters, before any digit is read; a
    // sign such as "+5" or "-5" fails in the loop.
    if (text.empty() || text.size() > 19)
        throw UsageError(problem);
    int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            throw UsageError(problem);
        value = value * 10 + (c - '0');
        // The cap is checked after each digit: with max 255, "300" goes 3, 30, 300 and fails on
        // the last one.
        if (value > max)
            throw UsageError(problem);
    }
    return value;
}

int64_t ParseCount(const std::string& text, const std::string& option, int64_t min, int64_t max) {
    const std::string problem = "--" + option + " needs a whole number from " + std::to_string(min) + " to " +
                                std::to_string(max) + ", not \"" + text + "\"";
    int64_t value = 0;
    // Any failure of the inner parse, including a value above max, is thrown again with this
    // message naming min as well, so bad text and an out-of-range number read alike.
    try {
        value = ParseCount(text, option, max);
    } catch (const UsageError&) {
        throw UsageError(problem);
    }
    if (value < min)
        throw UsageError(problem);
    return value;
}

// TORVANE_VERSION has to be a string literal from the build, because it is joined to " " by
// literal concatenation.
std::string VersionLine(const std::string& program) { return program + " " TORVANE_VERSION; }

bool AsksForVersion(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // A "--" ends the search, so in "-- --version" the flag is a positional and does not ask
        // for the version.
        if (arg == "--")
            return false;
        if (arg == "--version")
            return true;
    }
    return false;
}

bool AnswerVersion(const std::vector<std::string>& args, const std::string& program) {
    if (!AsksForVersion(args))
        return false;
    std::printf("%s\n", VersionLine(program).c_str());
    return true;
}

}  // namespace tools
