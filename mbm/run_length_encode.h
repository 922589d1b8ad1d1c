// Encoders for the six run-length codings of MBM pixel data (the decoders
// are in run_length.h), shaped as the Symbian SDK's converter codes them so
// that files it wrote can be written again byte for byte:
//
// - coding 1 (bytes): a run needs three equal bytes; the last
//   max(size / 64, 4) bytes of the image always go out as literals;
// - codings 3 to 6: a run needs two equal units (16-bit words, 3-byte
//   pixels, 32-bit pixels of which coding 5 stores only the first three
//   bytes, 32-bit pixels with alpha);
// - coding 2: every stretch of equal 12-bit values, sixteen to a word.
//
// Runs and literals longer than 128 units are split into pieces of 128.
// With `onlyWhenItPays`, an encoder gives up as soon as its output grows
// past the share of the plain size that makes coding worth it: 3/4 for
// coding 1, 7/8 for codings 3 to 6, as the converter decides it (it checks
// after each run or literal, and coding 1 once more before its tail).
// Coding 2 is always kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/reader_status.h"

namespace plakt {

// The most bytes encodeRunLength can write for `plainBytes` bytes of plain
// scanlines of any coding.
uint64_t encodedCapacity(uint64_t plainBytes);

// The bytes of a plain unit of `coding` (1, 2, 2, 3, 4, 4), 0 for any other.
uint32_t plainUnitBytes(int32_t coding);

struct EncodeResult {
    ReaderStatus status = kStatusOk;
    bool paid = true;    // false: onlyWhenItPays and the output grew too long
    size_t written = 0;  // bytes of coded data in `out`
};

// Codes `plainBytes` bytes of plain scanlines into `out`, which must hold
// encodedCapacity(plainBytes) bytes. `plainBytes` must be a whole number of
// the coding's plain units. kStatusBadArgument for a coding outside 1 ... 6
// or a size that is not whole units. The data is coded as one piece of a
// RunLengthEncoder (below).
EncodeResult encodeRunLength(int32_t coding, const uint8_t* plain, size_t plainBytes, bool onlyWhenItPays,
                             uint8_t* out, size_t outCapacity);

// Codes plain scanlines that arrive a piece at a time; the bytes are the
// same as encodeRunLength over the whole.
//
// Between pieces it carries only what the codings cannot yet decide: a run
// that reached the end of the last window (its unit and how many of its
// units are not given out yet, fewer than one control byte holds), and
// whether coding 1's tail has begun. The literal in progress and the units
// that decide where it ends stay with the caller, untaken.
struct RunLengthEncoder {
    int32_t coding = 0;
    uint64_t plainBytes = 0;     // the whole plain data's length
    bool onlyWhenItPays = false;
    uint64_t taken = 0;          // plain bytes coded so far
    uint64_t written = 0;        // coded bytes given out so far
    bool paid = true;            // false once onlyWhenItPays and the output grew past the share
    bool runOpen = false;        // a run reached the end of the last window
    bool inTail = false;         // coding 1: the last bytes, all literals, have begun
    uint32_t runUnits = 0;       // units of the open run not given out yet
    uint8_t runUnit[4] = {};     // the open run's plain unit
};

// kStatusBadArgument for a coding outside 1 ... 6 or a length that is not
// whole units.
ReaderStatus startRunLength(RunLengthEncoder& encoder, int32_t coding, uint64_t plainBytes, bool onlyWhenItPays);

// The least a window must hold, unless it holds all the rest of the data.
// What a call leaves untaken is the unfinished piece of a literal (fewer
// than 128 units) and the units that decide where it ends (two bytes for
// coding 1, one unit for the others), with part of a unit: at most 515
// bytes, for 32-bit pixels. A window of twice that always holds a decision
// beyond them, and the searches that move sixteen bytes at a time room.
inline constexpr size_t kEncodeWindowMinimum = 1024;

// Codes from the front of `window`: the plain bytes from `encoder.taken` on
// (what the last call did not take first, then newer ones), `windowBytes`
// long, never past plainBytes. Returns the bytes it took (a whole number of
// units); the caller keeps the rest at the window's front for the next call.
// It takes at least one unit when the window holds kEncodeWindowMinimum
// bytes or all the rest (and then all of it: the data is finished, `paid`
// final). `out` must hold encodedCapacity(windowBytes) bytes; `written` is
// what it put there. Once `paid` is false it takes nothing more.
size_t encodeRunLengthPiece(RunLengthEncoder& encoder, const uint8_t* window, size_t windowBytes,
                            uint8_t* out, size_t& written);

}  // namespace plakt
