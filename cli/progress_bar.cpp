/*
 * Draws and clears a one-line progress bar on standard error for runs on a terminal, and supplies
 * a silent progress callback for the module.
 */
#include "cli/progress_bar.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace plakt::cli {

namespace {

constexpr size_t kBarWidth = 40;
constexpr int kLineWidth = 79;

}  // namespace

void drawProgress(size_t filesDone, size_t filesTotal, size_t membersDone) {
    if (filesTotal == 0) return;
    char bar[kBarWidth + 1];
    // Files done are scaled to the bar's 40 cells: 3 of 12 files fill 3 x 40 / 12 = 10 cells.
    const size_t filled = filesDone * kBarWidth / filesTotal;
    for (size_t i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %lu/%lu %s, %lu %s", bar, static_cast<unsigned long>(filesDone),
                 static_cast<unsigned long>(filesTotal), filesTotal == 1 ? "file" : "files",
                 static_cast<unsigned long>(membersDone), membersDone == 1 ? "member" : "members");
    std::fflush(stderr);
}

void clearProgressLine() {
    // A carriage return, 79 spaces and another carriage return leave the cursor at the start of a
    // blank line.
    std::fprintf(stderr, "\r%*s\r", kLineWidth, "");
}

bool standardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

int32_t PLAKT_STDCALL quietProgress(int32_t, int32_t, int32_t) { return 0; }

}  // namespace plakt::cli
