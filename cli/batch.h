// Running one job per input file on several threads, with everything the
// jobs print coming out in the order of the inputs, as with one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "cli/input_files.h"
#include "cli/report.h"

namespace plakt::cli {

struct BatchTotals {
    size_t files = 0;       // files whose outcome was printed
    size_t unreadable = 0;  // of them, the files that could not be read
    size_t emptyFolders = 0;  // folders named that hold no file to read (not counted as files)
    int written = 0;
    int skipped = 0;
    int failed = 0;
    bool stopped = false;   // a job asked to stop the run
    bool anyFailure() const { return unreadable > 0 || emptyFolders > 0 || failed > 0 || stopped; }
};

// `job` gets an input and its position in the list. `threads` of them run at
// once; no new job starts once one has asked to stop, and nothing after that
// one's outcome is printed. With `showProgress` a bar counts the files done
// and `membersDone`, which the jobs count up as they go.
using FileJob = std::function<FileOutcome(const InputFile&, size_t)>;
BatchTotals runBatch(const std::vector<InputFile>& inputs, int threads, bool showProgress,
                     const std::atomic<size_t>& membersDone, const FileJob& job);

// The number of threads -j 0 stands for: one per processor.
int defaultThreads();

}  // namespace plakt::cli
