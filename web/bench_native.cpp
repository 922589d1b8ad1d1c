// plakt-web-bench FILE [ROUNDS]: the page's decoding of every member of FILE
// (plakt_web's readEveryPicture), natively, ROUNDS times (default 5); prints
// one line per round: the members read and the milliseconds it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "web/plakt_web.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plakt-web-bench FILE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t read = plakt::web::readEveryPicture(argv[1]);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%d members %.3f ms\n", read, took.count());
    }
    return 0;
}
