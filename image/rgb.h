/*
 * A colour of 8 bits a channel, with equality and a helper that builds a grey from one level.
 */
#pragma once

#include <cstdint>

namespace plakt {

struct Rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

inline constexpr bool operator==(Rgb a, Rgb b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline constexpr bool operator!=(Rgb a, Rgb b) { return !(a == b); }

inline constexpr Rgb grey(uint8_t level) { return Rgb{level, level, level}; }

}  // namespace plakt
