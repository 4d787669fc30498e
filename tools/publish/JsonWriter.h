#pragma once
// A small JSON writer for the reports monitoring reads (verify --json): one object, written
// as its members come, strings escaped as RFC 8259 demands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace publish {

// text as a JSON string, quotes included: '"' and '\' escaped, control characters as \n, \t ...
// or \u00XX; every other byte as it is (the texts are UTF-8 or ASCII already).
std::string JsonString(const std::string& text);

class JsonObject {
public:
    JsonObject& Add(const std::string& name, const std::string& value);
    JsonObject& Add(const std::string& name, const char* value) { return Add(name, std::string(value)); }
    JsonObject& Add(const std::string& name, int64_t value);
    JsonObject& Add(const std::string& name, bool value);
    // null when value is empty.
    JsonObject& Add(const std::string& name, const std::optional<std::string>& value);
    // An array of objects or anything else already written as JSON.
    JsonObject& AddRaw(const std::string& name, const std::string& json);
    // "{...}" on one line.
    std::string Text() const { return "{" + members_ + "}"; }

private:
    std::string members_;
};

// "[a,b,...]" of values already written as JSON.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace publish
