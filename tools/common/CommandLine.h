#pragma once
// The small command-line grammar the tools share: "--name value", "--name=value", flags,
// and positional arguments; "--" ends the options.
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// Bad usage: the tool prints the message and its --help hint, and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string Name;  // without the leading "--"
    bool TakesValue;
    bool Repeatable = false;  // may be given more than once, each with a value
};

struct ParsedArgs {
    std::map<std::string, std::string> Values;
    std::set<std::string> Flags;
    std::vector<std::string> Positionals;

    bool Has(const std::string& name) const { return Flags.count(name) || Values.count(name); }
    // The option's value, or fallback when it was not given.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> All(const std::string& name) const;

    std::map<std::string, std::vector<std::string>> Repeated;
};

// Parses args (without the program name). UsageError for an unknown option, a value missing
// or given to a flag, or an option that is not repeatable given twice.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// Decimal text to a number within 0..max; UsageError naming the option otherwise.
int64_t ParseCount(const std::string& text, const std::string& option, int64_t max);
// The same within min..max: one message, with that range, for text that is no number and
// for a number out of range.
int64_t ParseCount(const std::string& text, const std::string& option, int64_t min, int64_t max);

// "torvane-update 1.2.3": the program's name and the project's version, as the build gives it.
std::string VersionLine(const std::string& program);
// Whether the arguments ask for the version: "--version" before any "--". Every tool answers
// it before anything else, whatever the other arguments (as --help, it asks for no work).
bool AsksForVersion(const std::vector<std::string>& args);
// Prints VersionLine to stdout when the arguments ask for it; true then.
bool AnswerVersion(const std::vector<std::string>& args, const std::string& program);

}  // namespace tools
