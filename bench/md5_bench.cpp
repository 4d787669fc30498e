// bench_md5 FILE [RUNS]: digests FILE with FileDigest RUNS times (3 by default) and prints
// the digest and the best time in seconds, as "<hex> <seconds>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/md5.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_md5 FILE [RUNS]\n");
        return 2;
    }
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
