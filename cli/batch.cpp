/*
 * Runs one job per input file on a pool of worker threads while the calling thread prints the
 * outcomes strictly in input order. Workers claim indexes from an atomic counter and store each
 * outcome under the shared mutex. The caller waits on the condition variable for the next index,
 * or for all workers to have ended, and draws the progress bar meanwhile. An outcome that asks to
 * stop sets a flag that ends further claims and the printing loop.
 */
#include "cli/batch.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cli/progress_bar.h"

namespace plakt::cli {

namespace {

// inputs and job are held by reference, so the state must not outlive runBatch's arguments.
// `running` counts live workers and is changed under the lock once workers exist.
struct SharedState {
    SharedState(const std::vector<InputFile>& files, const FileJob& fileJob)
        : inputs(files), job(fileJob), outcomes(files.size()), finished(files.size(), false) {}

    const std::vector<InputFile>& inputs;
    const FileJob& job;
    std::vector<FileOutcome> outcomes;
    std::vector<bool> finished;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    size_t running = 0;
    std::mutex lock;
    std::condition_variable changed;
};

// A job that throws (memory ran out) fails its file, not the program.
FileOutcome runJob(SharedState& state, size_t index) {
    try {
        return state.job(state.inputs[index], index);
    } catch (const std::bad_alloc&) {
        FileOutcome outcome;
        outcome.failFile(state.inputs[index].path, "out of memory");
        return outcome;
    } catch (const std::exception& error) {
        FileOutcome outcome;
        outcome.failFile(state.inputs[index].path, error.what());
        return outcome;
    }
}

void work(SharedState& state) {
    while (!state.stop) {
        // Each index goes to one worker only; once `next` passes the end, every worker leaves.
        const size_t index = state.next++;
        if (index >= state.inputs.size()) break;
        FileOutcome outcome = runJob(state, index);
        // Setting stop keeps other workers from claiming new files, while those already on a file
        // finish it.
        if (!outcome.stop.empty()) state.stop = true;
        std::lock_guard<std::mutex> guard(state.lock);
        state.outcomes[index] = std::move(outcome);
        state.finished[index] = true;
        state.changed.notify_all();
    }
    // Decrementing under the lock and notifying lets the printer see running == 0 and stop waiting
    // for files no worker will finish.
    std::lock_guard<std::mutex> guard(state.lock);
    --state.running;
    state.changed.notify_all();
}

void print(const FileOutcome& outcome, bool showProgress) {
    if (showProgress) clearProgressLine();
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    std::fflush(stdout);
    for (const std::string& line : outcome.errors) std::fprintf(stderr, "plakt-cli: %s\n", line.c_str());
    if (!outcome.stop.empty()) std::fprintf(stderr, "plakt-cli: %s\n", outcome.stop.c_str());
    std::fflush(stderr);
}

// An empty folder is counted only as such and adds none of the outcome's counts.
void add(BatchTotals& totals, const FileOutcome& outcome, const InputFile& input) {
    if (input.emptyFolder) {
        ++totals.emptyFolders;
        return;
    }
    ++totals.files;
    totals.unreadable += outcome.unreadable ? 1 : 0;
    totals.written += outcome.written;
    totals.skipped += outcome.skipped;
    totals.failed += outcome.failed;
}

}  // namespace

int defaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown; the result is capped at 64.
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
}

BatchTotals runBatch(const std::vector<InputFile>& inputs, int threads, bool showProgress,
                     const std::atomic<size_t>& membersDone, const FileJob& job) {
    SharedState state(inputs, job);
    // Never more threads than files, and at least one: asking for 8 threads with 3 files starts 3.
    const size_t wanted = std::min(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(inputs.size(), 1));
    std::vector<std::thread> workers;
    state.running = wanted;
    for (size_t i = 0; i < wanted; ++i) {
        try {
            workers.emplace_back(work, std::ref(state));
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> guard(state.lock);
            // Threads that could not start are taken out of `running`, so the printer does not
            // wait for them.
            state.running -= wanted - i;  // run with the threads there are
            break;
        }
    }
    // With no thread started, the calling thread does every job itself before printing.
    if (workers.empty()) {
        state.running = 1;
        work(state);
    }

    BatchTotals totals;
    for (size_t index = 0; index < inputs.size(); ++index) {
        std::unique_lock<std::mutex> guard(state.lock);
        const auto ready = [&] { return state.finished[index] || state.running == 0; };
        // The bar moves while a long file is worked on, too.
        while (showProgress && !state.changed.wait_for(guard, std::chrono::milliseconds(200), ready))
            drawProgress(index, inputs.size(), membersDone);
        // Without progress, or after the timed wait succeeded, this blocks until the index is
        // finished or no worker is left.
        state.changed.wait(guard, ready);
        // All workers ended without finishing this index, which happens after a stop, so printing
        // ends.
        if (!state.finished[index]) break;
        // The outcome is moved out and printed after unlocking, so output never holds up the
        // workers.
        const FileOutcome outcome = std::move(state.outcomes[index]);
        guard.unlock();
        print(outcome, showProgress);
        add(totals, outcome, inputs[index]);
        if (!outcome.stop.empty()) {
            totals.stopped = true;
            state.stop = true;
            break;
        }
        if (showProgress) drawProgress(index + 1, inputs.size(), membersDone);
    }
    // Joining waits for workers still on a file after a stop; their outcomes are never printed.
    for (std::thread& worker : workers) worker.join();
    if (showProgress && !totals.stopped) clearProgressLine();
    return totals;
}

}  // namespace plakt::cli
