// A progress function for GetFile that records every call and can cancel at
// a chosen call or act on the file system in between. Used from one thread
// at a time.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "plugin/plakt_api.h"

namespace plakt::hosttest {

struct ProgressCall {
    int32_t num;
    int32_t denom;
    int32_t userData;
    bool operator==(const ProgressCall& o) const {
        return num == o.num && denom == o.denom && userData == o.userData;
    }
};

inline void PrintTo(const ProgressCall& c, std::ostream* out) {
    *out << "progress(" << c.num << ", " << c.denom << ", " << c.userData << ")";
}

struct ProgressScript {
    int32_t cancelAtCall = -1;               // 0-based call that returns non-zero; -1: never
    int32_t cancelValue = 1;                 // what that call returns
    void (*beforeReturn)(int32_t call) = nullptr;  // runs inside each call
    std::vector<ProgressCall> calls;
};

// Resets the script: no cancellation, no action, no calls recorded.
ProgressScript& resetProgress();
ProgressScript& progressScript();

int32_t PLAKT_STDCALL recordingProgress(int32_t num, int32_t denom, int32_t userData);

}  // namespace plakt::hosttest
