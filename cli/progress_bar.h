// The progress display of an extraction, driven by the module's own progress
// calls. The whole state of the bar travels in the callback's 32-bit user
// value: the share of the job (in thousandths) that the current member spans.
#pragma once

#include <cstdint>

#include "plugin/plakt_api.h"

namespace plakt::cli {

// The user value for member `ordinal` (0-based) of `total`.
int32_t progressSpan(int32_t ordinal, int32_t total);

// Draws "[#####.....]  50%" on standard error, overwriting the line.
int32_t PLAKT_STDCALL drawProgress(int32_t num, int32_t denom, int32_t span);
// Shows nothing and never cancels: for when standard error is not a terminal.
int32_t PLAKT_STDCALL quietProgress(int32_t num, int32_t denom, int32_t span);

// Blanks the bar's line so that a message can be printed in its place.
void clearProgressLine();

bool standardErrorIsTerminal();

}  // namespace plakt::cli
