/*
 * Builds a client folder of test files that the same seed reproduces byte for byte.
 * MakeSampleClient spreads file names over a table of game folders and splits a byte budget
 * unevenly among them. SampleContents then fills each file from a generator seeded by the file's
 * name and the seed, with text or block-structured binary chosen by the extension. Random drives
 * every choice, so one seed fixes names, sizes and contents alike.
 */
#include "tools/sample/SampleClient.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace sample {

namespace {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        // splitmix64: fast and good enough for test data.
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // n must be above zero; the modulo slightly favours small values, which test data tolerates.
    uint64_t Below(uint64_t n) { return Next() % n; }
    double Unit() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t state_;
};

// Folds each byte of the name into a hash started from the seed, so each file gets its own stream,
// independent of the order files are made in.
uint64_t HashName(const std::string& name, uint64_t seed) {
    uint64_t hash = 1469598103934665603ull ^ seed;
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

const char* const Words[] = {
    "sword", "shield", "elven", "dwarf", "castle", "siege", "quest", "npc", "monster", "level",
    "skill", "buff", "mana", "hp", "guard", "village", "temple", "dungeon", "boss", "raid",
    "clan", "alliance", "trade", "craft", "recipe", "armor", "weapon", "drop", "rate", "spawn",
    "=", "0", "1", "true", "false", "name", "id", "type", "value", "effect",
};

void AppendText(std::string& out, uint64_t size, Random& random) {
    // Adds lines of 3 to 12 words, about one word in six followed by a number below 100000, each
    // line ended by "\r\n"; the result is then cut to exactly size.
    while (out.size() < size) {
        const int words = 3 + static_cast<int>(random.Below(10));
        for (int w = 0; w < words; ++w) {
            out += Words[random.Below(sizeof Words / sizeof *Words)];
            out += random.Below(6) == 0 ? std::to_string(random.Below(100000)) : std::string();
            out += ' ';
        }
        out += "\r\n";
    }
    out.resize(size);
}

// Binary data of four kinds in blocks: incompressible noise (packed textures), records with
// small variations (meshes, tables), sparse runs, and embedded text.
void AppendBinary(std::string& out, uint64_t size, Random& random) {
    while (out.size() < size) {
        // A block is 4096 to 64095 bytes, cut to what is left, so the loop ends exactly at size.
        const uint64_t block = std::min<uint64_t>(size - out.size(), 4096 + random.Below(60000));
        const size_t start = out.size();
        switch (random.Below(4)) {
            case 0: {
                out.resize(start + block);
                // Each Next fills 8 bytes, lowest byte first; the last word is cut at the block
                // end.
                for (size_t i = start; i < out.size(); i += 8) {
                    const uint64_t value = random.Next();
                    for (size_t k = 0; k < 8 && i + k < out.size(); ++k)
                        out[i + k] = static_cast<char>(value >> (8 * k));
                }
                break;
            }
            case 1: {
                uint32_t a = static_cast<uint32_t>(random.Next()), b = 0;
                // 8-byte records with a slowly rising counter and a small varying field, so they
                // compress well but not fully; the resize trims the last record.
                while (out.size() < start + block) {
                    a += static_cast<uint32_t>(random.Below(16));
                    b = b * 3 + static_cast<uint32_t>(random.Below(4));
                    const char record[8] = {char(a), char(a >> 8), char(a >> 16), char(a >> 24), char(b), 0, 0, char(0x3f)};
                    out.append(record, 8);
                }
                out.resize(start + block);
                break;
            }
            case 2: {
                // Zeros with one random byte per 64 bytes at random places; block is at least 1
                // here, so Below never gets zero.
                out.append(block, '\0');
                for (uint64_t k = 0; k < block / 64; ++k)
                    out[start + random.Below(block)] = static_cast<char>(random.Next());
                break;
            }
            default: {
                std::string text;
                AppendText(text, block, random);
                out += text;
                break;
            }
        }
    }
    out.resize(size);
}

// Compares only the last four characters with each text extension.
bool IsText(const std::string& name) {
    for (const char* extension : {".ini", ".int", ".txt", ".htm"})
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, extension) == 0)
            return true;
    return false;
}

struct Folder {
    const char* Path;
    const char* Extension;
};

// Where the files of a client like this live; deeper folders get fewer files.
const Folder Folders[] = {
    {"system", ".dll"},           {"system", ".int"},          {"system", ".ini"},
    {"maps", ".unr"},             {"maps/world", ".unr"},      {"maps/world/dungeons", ".unr"},
    {"textures", ".utx"},         {"textures/ui", ".utx"},     {"textures/ui/icons", ".utx"},
    {"sounds", ".uax"},           {"sounds/voice", ".uax"},    {"music", ".ogg"},
    {"animations", ".ukx"},       {"staticmeshes", ".usx"},    {"systextures", ".utx"},
    {"docs", ".txt"},             {"docs/guides", ".htm"},
};

}  // namespace

std::string SampleContents(const std::string& name, uint64_t size, uint64_t seed) {
    Random random(HashName(name, seed));
    std::string out;
    out.reserve(size);
    if (IsText(name))
        AppendText(out, size, random);
    else
        AppendBinary(out, size, random);
    return out;
}

std::vector<std::string> MakeSampleClient(const std::string& folder, const SampleOptions& options) {
    Random random(options.Seed);
    // Index 0 is always CriticalFile, so it takes the first size drawn.
    std::vector<std::string> names{CriticalFile};
    // At least one file, even when Files is 0.
    const size_t count = std::max<size_t>(options.Files, 1);
    const size_t folderCount = sizeof Folders / sizeof *Folders;
    for (size_t i = 1; i < count; ++i) {
        const Folder& where = Folders[i % folderCount];
        char number[24];
        std::snprintf(number, sizeof number, "%04zu", i);
        // Folder, then its first letter, "file", a four-digit number and the extension: i = 3
        // gives "maps/mfile0003.unr".
        names.push_back(std::string(where.Path) + "/" + where.Path[0] + std::string("file") + number + where.Extension);
    }
    // Sizes: many small files and a few large ones, adding up to Bytes exactly.
    std::vector<double> weights(count);
    double sum = 0;
    for (double& weight : weights) {
        const double u = 0.05 + 0.95 * random.Unit();
        // The fourth power of a value in [0.05, 1) skews the weights toward small files with a few
        // large ones.
        weight = u * u * u * u;
        sum += weight;
    }
    uint64_t left = options.Bytes;
    for (size_t i = 0; i < count; ++i) {
        // Each size is the floored share of Bytes, capped by what is left; the last file takes the
        // remainder. For 100 bytes and three equal weights: 33, 33, then 34.
        const uint64_t size = i + 1 == count ? left : std::min<uint64_t>(left, static_cast<uint64_t>(options.Bytes * weights[i] / sum));
        left -= size;
        const fs::path path = fs::path(folder) / names[i];
        fs::create_directories(path.parent_path());
        const std::string contents = SampleContents(names[i], size, options.Seed);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.close();
        // Checked after close, so a failure while flushing is also raised.
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    // Sorted only after writing; the sizes followed the order names were made in.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sample
