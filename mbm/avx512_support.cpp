// Whether the AVX-512 kernels run here. Built like the rest of the library,
// not with the kernels' instructions: it runs on every processor.
#include "mbm/avx512_support.h"

#include <cstdlib>

#if defined(PLAKT_AVX512_KERNELS) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace plakt {

namespace {

#if defined(PLAKT_AVX512_KERNELS) && (defined(__GNUC__) || defined(__clang__))
bool setInEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
#endif

bool detectAvx512() {
#if defined(PLAKT_AVX512_KERNELS) && (defined(__GNUC__) || defined(__clang__))
    // CPUID asked directly, as for SSSE3 (see ssse3_support.cpp).
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned int kPopcnt = 1u << 23, kOsSavesRegisters = 1u << 27;
    if ((ecx & kPopcnt) == 0 || (ecx & kOsSavesRegisters) == 0) return false;
    // The system must save the vector registers' upper halves, the upper
    // sixteen registers and the masks (XCR0 bits 1, 2, 5, 6 and 7), or their
    // contents would be lost at every task switch.
    unsigned int xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0xE6u) != 0xE6u) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned int kAvx512F = 1u << 16, kAvx512Bw = 1u << 30;  // in EBX
    constexpr unsigned int kAvx512Vbmi = 1u << 1,
                           kAvx512Vbmi2 = 1u << 6;  // in ECX
    if ((ebx & kAvx512F) == 0 || (ebx & kAvx512Bw) == 0) return false;
    if ((ecx & kAvx512Vbmi) == 0 || (ecx & kAvx512Vbmi2) == 0) return false;
    return !setInEnvironment("PLAKT_NO_AVX512") && !setInEnvironment("PLAKT_NO_SSSE3");
#else
    return false;
#endif
}

// Decided once, when the program is loaded; read-only after that.
const bool kAvx512Kernels = detectAvx512();

}  // namespace

bool avx512KernelsAvailable() { return kAvx512Kernels; }

}  // namespace plakt
