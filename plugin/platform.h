// What the export layer needs of the platform: blocks the host will own.
// Windows and the native build differ only here (and in the library's
// file times, plakt/file_time_*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plakt {

// A zero-filled block that the caller of an export will own: LocalAlloc
// (LMEM_FIXED | LMEM_ZEROINIT) on Windows, calloc elsewhere. Null when it
// cannot be had.
void* allocateHostBlock(size_t size);
// A block for an image that the caller writes in full before handing it
// over. On Windows the same zero-filled LocalAlloc block (a large one is new
// memory, zero already); natively malloc, because clearing a block that a
// warm heap hands back would be one more pass over the whole image.
void* allocateHostImage(size_t size);
// Releases a block this module allocated but did not hand over.
void releaseHostBlock(void* block);

}  // namespace plakt
