#include "mbm_writer/reference_decoder.h"

#include <algorithm>

namespace plakt::testing {

UnitShape codingUnitShape(int32_t coding) {
    switch (coding) {
        case 3: return {2, 2};
        case 4: return {3, 3};
        case 5: return {3, 4};
        case 6: return {4, 4};
        default: return {1, 1};
    }
}

// Output starts all 0xFF; units are written byte by byte; the first unit
// that would cross either end stops decoding; success only when input and
// output end together. Codings 2 and 3 see the output as whole words, coding
// 2 the input too.
ReaderStatus referenceDecode(int32_t coding, const Bytes& input, Bytes& output) {
    std::fill(output.begin(), output.end(), 0xFF);
    const size_t outEnd = (coding == 2 || coding == 3) ? output.size() & ~size_t{1} : output.size();
    const size_t inEnd = coding == 2 ? input.size() & ~size_t{1} : input.size();
    size_t in = 0;
    size_t out = 0;
    if (coding == 2) {
        while (in < inEnd && out < outEnd) {
            const unsigned word = input[in] | (input[in + 1] << 8);
            const size_t count = (word >> 12) + 1;
            if (out + 2 * count > outEnd) return kStatusBadCodedData;
            in += 2;
            for (size_t k = 0; k < count; ++k) {
                output[out++] = static_cast<uint8_t>(word & 0xFF);
                output[out++] = static_cast<uint8_t>((word >> 8) & 0x0F);
            }
        }
        return in == inEnd && out == outEnd ? kStatusOk : kStatusBadCodedData;
    }
    const UnitShape shape = codingUnitShape(coding);
    while (in < inEnd && out < outEnd) {
        const int control = static_cast<int8_t>(input[in++]);
        const bool run = control >= 0;
        const size_t count = run ? static_cast<size_t>(control) + 1 : static_cast<size_t>(-control);
        const size_t inNeeded = run ? shape.inBytes : count * shape.inBytes;
        if (in + inNeeded > inEnd || out + count * shape.outBytes > outEnd) return kStatusBadCodedData;
        for (size_t k = 0; k < count; ++k) {
            const size_t from = in + (run ? 0 : k * shape.inBytes);
            for (size_t b = 0; b < shape.inBytes; ++b) output[out + b] = input[from + b];
            out += shape.outBytes;  // coding 5: the fourth byte keeps its 0xFF
        }
        in += inNeeded;
    }
    return in == inEnd && out == outEnd ? kStatusOk : kStatusBadCodedData;
}

}  // namespace plakt::testing
