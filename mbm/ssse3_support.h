// Whether code written with SSSE3 byte shuffles runs here. Such code is
// built in files of its own with those instructions enabled (x86 processors
// only: the decoders' pixel kernels in image/, the 12-bit encoder's groups
// in mbm/) and taken only when this says so; the rest is built for any
// processor of its architecture.
#pragma once

namespace plakt {

// True when the SSSE3 code is built in, the processor has SSSE3, and the
// environment variable PLAKT_NO_SSSE3 was unset or empty when the module
// was loaded (the test suites run once each way). Decided at load.
bool ssse3KernelsAvailable();

}  // namespace plakt

// On a function of an SSSE3 file that code outside calls: a 32-bit Windows
// host may call with a stack aligned to 4 bytes only; vector spills need 16.
#if defined(__i386__)
#define PLAKT_KERNEL __attribute__((force_align_arg_pointer))
#else
#define PLAKT_KERNEL
#endif
