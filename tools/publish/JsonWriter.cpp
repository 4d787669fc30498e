/*
 * Builds compact JSON text by concatenation: JsonString escapes a string, JsonObject appends name
 * and value members in call order, and JsonArray joins values already written as JSON.
 */
#include "tools/publish/JsonWriter.h"

#include <cstdio>

namespace publish {

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        // The byte is compared unsigned so that UTF-8 bytes above 0x7f pass through as they are.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\b': json += "\\b"; break;
        case '\f': json += "\\f"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                json += escaped;
            } else {
                json += c;
            }
        }
    }
    return json + "\"";
}

JsonObject& JsonObject::AddRaw(const std::string& name, const std::string& json) {
    // A comma goes only between members; names are not checked for duplicates, and json is taken
    // as it is.
    if (!members_.empty())
        members_ += ",";
    members_ += JsonString(name) + ":" + json;
    return *this;
}

JsonObject& JsonObject::Add(const std::string& name, const std::string& value) { return AddRaw(name, JsonString(value)); }

JsonObject& JsonObject::Add(const std::string& name, int64_t value) { return AddRaw(name, std::to_string(value)); }

JsonObject& JsonObject::Add(const std::string& name, bool value) { return AddRaw(name, value ? "true" : "false"); }

JsonObject& JsonObject::Add(const std::string& name, const std::optional<std::string>& value) {
    return AddRaw(name, value ? JsonString(*value) : "null");
}

std::string JsonArray(const std::vector<std::string>& values) {
    std::string json = "[";
    for (size_t i = 0; i < values.size(); ++i)
        json += (i ? "," : "") + values[i];
    return json + "]";
}

}  // namespace publish
