// The names rule: a list path the launcher takes stays below the game folder and names a plain
// file on Windows; a path the publisher takes is one the launcher takes; a "self" name the
// publisher takes is a bare name the launcher's rule takes too.
#include <cstdint>
#include <string>
#include <vector>

#include "data/SafePath.h"
#include "fuzz/FuzzSupport.h"
#include "tools/publish/site/PublishConfig.h"
#include "tools/publish/site/SourceNames.h"

using fuzz_support::Quote;
using fuzz_support::Require;

namespace {

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (c == '\\' || c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Windows opens a device for these whatever follows the first dot, and after blanks.
bool NamesDevice(const std::string& component) {
    std::string base = Upper(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$" ||
        base == "CLOCK$")
        return true;
    if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    const unsigned char digit = static_cast<unsigned char>(base[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3;
}

// Why a path the launcher took is not harmless; "" when it is.
std::string Harm(const std::string& path) {
    if (path.empty())
        return "is empty";
    if (path[0] == '\\' || path[0] == '/')
        return "is absolute";
    if (path.find(':') != std::string::npos)
        return "holds a colon";
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f)
            return "holds a control character";
    for (const std::string& part : Components(path)) {
        if (part == "..")
            return "has a \"..\" component";
        if (NamesDevice(part))
            return "names the device " + Quote(part);
        // Windows drops dots and blanks at the end of a name: "a." is "a", "..." is "".
        if (!part.empty() && (part.back() == '.' || part.back() == ' '))
            return "has the component " + Quote(part) + ", which Windows shortens";
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);

    if (IsSafeListPath(path)) {
        const std::string harm = Harm(path);
        Require(harm.empty(), "the launcher takes the list path " + Quote(path) + ", which " + harm);
    }

    // The publisher sees "/" between folders; it never meets an empty name.
    if (!path.empty() && publish::RefusalReason(path).empty()) {
        const std::string listPath = publish::ToListPath(path);
        Require(IsSafeListPath(listPath), "the publisher takes " + Quote(path) + " but the launcher refuses " +
                                              Quote(listPath));
    }

    if (SelfNameProblem(path).empty()) {
        Require(path.find_first_of("\\/") == std::string::npos && path != "." && path != "..",
                "the publisher takes the self name " + Quote(path) + ", which is not a bare name");
        Require(IsSafeListPath(path), "the publisher takes the self name " + Quote(path) +
                                          " but the launcher's path rule refuses it");
    }
    return 0;
}
