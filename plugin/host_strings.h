// The string conventions at the host boundary: NUL-terminated 8-bit strings
// in the ANSI code page, copied with bounded lengths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plakt {

// Copies at most capacity - 1 bytes of `text` into `out` and terminates it;
// returns the length copied. `capacity` must be at least 1.
int32_t copyTruncated(char* out, const char* text, size_t capacity);

// Case-insensitive equality of two strings for ASCII letters; every other
// byte must match exactly.
bool equalsIgnoringAsciiCase(const char* a, const char* b);

// Writes `index` in decimal followed by ".bmp" and a NUL (at most 16 bytes);
// returns the length without the NUL.
int32_t formatMemberName(int32_t index, char* out);

// The bitmap index a member name asks for: the decimal number at its start,
// after white space and one optional sign; no digits give 0, and numbers
// beyond 32 bits are clamped. "12.bmp", "12" and "12abc" all name 12.
int32_t parseMemberIndex(const char* name);

}  // namespace plakt
