// Whether the SSSE3 kernels run here. Built like the rest of the module,
// not with the kernels' instructions: it runs on every processor.
#include <cstdlib>

#include "image/ssse3_kernels.h"

namespace plakt {

namespace {

bool detectSsse3() {
#if defined(PLAKT_SSSE3_KERNELS) && (defined(__GNUC__) || defined(__clang__))
    // Filled by the runtime's own constructor, whose order against this
    // one is not known.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("ssse3")) return false;
    const char* off = std::getenv("PLAKT_NO_SSSE3");
    return off == nullptr || *off == '\0';
#else
    return false;
#endif
}

// Decided once, when the module is loaded; read-only after that.
const bool kSsse3Kernels = detectSsse3();

}  // namespace

bool ssse3KernelsAvailable() { return kSsse3Kernels; }

}  // namespace plakt
