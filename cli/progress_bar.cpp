#include "cli/progress_bar.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace plakt::cli {

namespace {

constexpr int32_t kWhole = 1000;
constexpr int32_t kBarWidth = 40;

}  // namespace

int32_t progressSpan(int32_t ordinal, int32_t total) {
    if (total < 1) return 0;
    const int32_t start = static_cast<int32_t>(int64_t{ordinal} * kWhole / total);
    const int32_t end = static_cast<int32_t>((int64_t{ordinal} + 1) * kWhole / total);
    return (start << 16) | end;
}

int32_t PLAKT_STDCALL drawProgress(int32_t num, int32_t denom, int32_t span) {
    const int32_t start = (span >> 16) & 0xFFFF;
    const int32_t end = span & 0xFFFF;
    int32_t done = start;
    if (denom > 0 && num >= 0 && num <= denom) done = start + static_cast<int32_t>(int64_t{end - start} * num / denom);
    if (done < 0 || done > kWhole) done = kWhole;
    char bar[kBarWidth + 1];
    const int32_t filled = done * kBarWidth / kWhole;
    for (int32_t i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, done / 10);
    std::fflush(stderr);
    return 0;
}

int32_t PLAKT_STDCALL quietProgress(int32_t, int32_t, int32_t) { return 0; }

void clearProgressLine() {
    std::fprintf(stderr, "\r%*s\r", kBarWidth + 8, "");
}

bool standardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace plakt::cli
