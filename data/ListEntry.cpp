#include "data/ListEntry.h"

#include <stdexcept>

#include "data/Misc.h"

ListEntry ParseListEntry(const std::string& line) {
    // SplitFields gives the last field first.
    const TStringList fields = SplitFields(line, "|");
    if (fields.size() < 3)
        throw std::runtime_error("list entry without path, digest and size: " + line);
    return ListEntry{fields[2], fields[1], fields[0]};
}
