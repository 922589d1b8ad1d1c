// Whether the SSSE3 kernels run here. Built like the rest of the module,
// not with the kernels' instructions: it runs on every processor.
#include <cstdlib>

#if defined(PLAKT_SSSE3_KERNELS) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#include "mbm/ssse3_support.h"

namespace plakt {

namespace {

bool detectSsse3() {
#if defined(PLAKT_SSSE3_KERNELS) && (defined(__GNUC__) || defined(__clang__))
    // CPUID leaf 1, ECX bit 9, asked directly. The compiler's
    // __builtin_cpu_supports would link the runtime's whole CPU-model
    // constructor into the DLL, run at every load; under Wine each load of
    // a module carrying it grew the process by about 60 KiB that no unload
    // gave back, which hosts that load the module around every call kept.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_SSSE3) == 0) return false;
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
