/*
 * Bounded copies, ASCII case folding and the two-way mapping between a bitmap index and its member
 * name "N.bmp", all on NUL-terminated byte strings. parseMemberIndex reads back every name
 * formatMemberName writes: it takes the leading number and stops at ".bmp".
 */
#include "plugin/host_strings.h"

namespace plakt {

int32_t copyTruncated(char* out, const char* text, size_t capacity) {
    size_t n = 0;
    // The n + 1 < capacity test keeps one byte for the NUL; with capacity 4, "00AM" copies as
    // "00A" and 3 is returned.
    while (n + 1 < capacity && text[n] != '\0') {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
    return static_cast<int32_t>(n);
}

static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b)) return false;
    // True only when both strings end at the same time, so ".mb" against ".mbm" is unequal.
    return *a == *b;
}

int32_t formatMemberName(int32_t index, char* out) {
    // Digits are produced least significant first and reversed below; ten are enough for
    // 2147483648.
    char digits[12];
    int count = 0;
    // Work on the magnitude as unsigned so that INT32_MIN formats too.
    uint32_t magnitude = index < 0 ? 0u - static_cast<uint32_t>(index) : static_cast<uint32_t>(index);
    // A do-while, so index 0 still writes "0.bmp".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int32_t length = 0;
    if (index < 0) out[length++] = '-';
    while (count > 0) out[length++] = digits[--count];
    // The longest result, "-2147483648.bmp", is 15 characters, so the NUL brings it to the 16
    // bytes the header allows.
    for (const char* suffix = ".bmp"; *suffix != '\0'; ++suffix) out[length++] = *suffix;
    out[length] = '\0';
    return length;
}

static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int32_t parseMemberIndex(const char* name) {
    if (name == nullptr) return 0;
    while (isSpace(*name)) ++name;
    bool negative = false;
    // Only one sign is taken: "--5" has no digits after it and gives 0.
    if (*name == '+' || *name == '-') negative = *name++ == '-';
    // Accumulate with a ceiling just past the 32-bit range, then clamp.
    constexpr int64_t kCeiling = int64_t{INT32_MAX} + 1;
    int64_t value = 0;
    for (; *name >= '0' && *name <= '9'; ++name) {
        value = value * 10 + (*name - '0');
        // Clamping inside the loop keeps any run of digits from overflowing int64.
        if (value > kCeiling) value = kCeiling;
    }
    // Magnitude 2147483648 reaches kCeiling exactly and gives INT32_MIN, and larger magnitudes
    // clamp to it as well.
    if (negative) return value >= kCeiling ? INT32_MIN : static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace plakt
