// bench_md5 FILE [RUNS]: digests FILE with FileDigest RUNS times (3 by default) and prints
// the digest and the best time in seconds, as "<hex> <seconds>".
// bench_md5 --memory MIB: digests MIB mebibytes held in memory in updates of 16 KiB, with ours
// and with libgcrypt's, and prints the best of 3 of each in MiB/s, as "<ours> <libgcrypt>".
#include <gcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/md5.h"

namespace {

constexpr size_t Piece = 16 * 1024;

// The best of 3 runs of digest over bytes, in MiB/s.
double BestRate(const std::vector<uint8_t>& bytes, const std::function<void(const std::vector<uint8_t>&)>& digest) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        digest(bytes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rate = static_cast<double>(bytes.size()) / (1024.0 * 1024.0) / seconds;
        if (rate > best)
            best = rate;
    }
    return best;
}

int MemoryRates(size_t mebibytes) {
    if (!gcry_check_version(nullptr)) {
        std::fprintf(stderr, "bench_md5: libgcrypt cannot start\n");
        return 1;
    }
    std::vector<uint8_t> bytes(mebibytes * 1024 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    std::string ours, theirs;
    const double ourRate = BestRate(bytes, [&](const std::vector<uint8_t>& b) {
        TDigestContext context;
        DigestInit(context);
        for (size_t at = 0; at < b.size(); at += Piece)
            DigestUpdate(context, b.data() + at, std::min(Piece, b.size() - at));
        ours = DigestToHex(DigestFinal(context));
    });
    const double gcryptRate = BestRate(bytes, [&](const std::vector<uint8_t>& b) {
        gcry_md_hd_t md = nullptr;
        if (gcry_md_open(&md, GCRY_MD_MD5, 0) != 0)
            return;
        for (size_t at = 0; at < b.size(); at += Piece)
            gcry_md_write(md, b.data() + at, std::min(Piece, b.size() - at));
        TDigest digest;
        std::memcpy(digest.data(), gcry_md_read(md, GCRY_MD_MD5), digest.size());
        theirs = DigestToHex(digest);
        gcry_md_close(md);
    });
    if (ours != theirs) {
        std::fprintf(stderr, "bench_md5: digests differ: ours %s, libgcrypt %s\n", ours.c_str(), theirs.c_str());
        return 1;
    }
    std::printf("%.0f %.0f\n", ourRate, gcryptRate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "--memory") == 0 && argc < 3)) {
        std::fprintf(stderr, "usage: bench_md5 FILE [RUNS] | bench_md5 --memory MIB\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--memory") == 0)
        return MemoryRates(static_cast<size_t>(std::atol(argv[2])));
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    double best = 0;
    std::string hex;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        hex = DigestToHex(FileDigest(argv[1]));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < best)
            best = seconds;
    }
    std::printf("%s %.4f\n", hex.c_str(), best);
    return 0;
}
