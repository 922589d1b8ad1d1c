// The progress display of a run on a terminal: "[#####.....] 3/12 files,
// 40 members" on standard error, overwritten as the work goes on and blanked
// before a message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/plakt_api.h"

namespace plakt::cli {

void drawProgress(size_t filesDone, size_t filesTotal, size_t membersDone);

// Blanks the bar's line so that a message can be printed in its place.
void clearProgressLine();

bool standardErrorIsTerminal();

// The module's progress function for GetFile: shows nothing, never cancels.
int32_t PLAKT_STDCALL quietProgress(int32_t num, int32_t denom, int32_t userData);

}  // namespace plakt::cli
