/*
 * Keeps one file-scope ProgressScript that recordingProgress appends each call to. resetProgress
 * must run before each GetFile, so that earlier calls and cancel settings do not carry over.
 */
#include "tests/host/progress_recorder.h"

namespace plakt::hosttest {

namespace {
ProgressScript script;
}

ProgressScript& resetProgress() {
    script = ProgressScript{};
    return script;
}

ProgressScript& progressScript() { return script; }

int32_t PLAKT_STDCALL recordingProgress(int32_t num, int32_t denom, int32_t userData) {
    const int32_t call = static_cast<int32_t>(script.calls.size());
    script.calls.push_back({num, denom, userData});
    if (script.beforeReturn != nullptr) script.beforeReturn(call);
    // Calls are numbered from 0; the default cancelAtCall of -1 never matches.
    return call == script.cancelAtCall ? script.cancelValue : 0;
}

}  // namespace plakt::hosttest
