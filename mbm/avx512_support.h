// Whether code written with AVX-512 byte gathers runs here. Such code is
// built in a file of its own with those instructions enabled (64-bit x86
// only: the encoders' blocks of short runs and literals) and taken only
// when this says so; the rest is built for any processor of its
// architecture.
#pragma once

namespace plakt {

// True when the AVX-512 code is built in, the processor has AVX-512 F, BW,
// VBMI and VBMI2 and POPCNT, the system saves the registers they use, and
// neither PLAKT_NO_AVX512 nor PLAKT_NO_SSSE3 was set (non-empty) in the
// environment when the program started: PLAKT_NO_SSSE3 leaves out every
// vector kernel, so that the test suites' second run takes the code for
// other processors. Decided at load.
bool avx512KernelsAvailable();

}  // namespace plakt
