// The Windows platform layer: LocalAlloc blocks.
#include <windows.h>

#include "plugin/platform.h"

namespace plakt {

void* allocateHostBlock(size_t size) { return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size); }

void* allocateHostImage(size_t size) { return allocateHostBlock(size); }

void releaseHostBlock(void* block) { LocalFree(block); }

}  // namespace plakt
