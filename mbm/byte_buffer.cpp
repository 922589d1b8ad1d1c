#include "mbm/byte_buffer.h"

#include <cstdlib>

namespace plakt {

// Weak where the platform links weak symbols well, so that the allocation
// failure test can put its own in place.
#if defined(__ELF__)
__attribute__((weak))
#endif
void* allocateBytes(size_t size) {
    return std::malloc(size);
}

}  // namespace plakt
