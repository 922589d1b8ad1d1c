// The native build's platform layer: malloc and calloc blocks.
#include <cstdlib>

#include "plugin/platform.h"

namespace plakt {

// Weak, so that the allocation failure test can put its own in place.
__attribute__((weak)) void* allocateHostBlock(size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }
__attribute__((weak)) void* allocateHostImage(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void releaseHostBlock(void* block) { std::free(block); }

}  // namespace plakt
