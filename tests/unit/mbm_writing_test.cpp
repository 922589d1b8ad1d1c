// The writer: the run-length encoders against the module's decoders and
// the converter's choices, stored bitmaps and their refusals, both layouts
// read back by the module's loader, and pixels packed for every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/palettes.h"
#include "image/read_pixel.h"
#include "image/pixel_packing.h"
#include "mbm/bitmap_loader.h"
#include "mbm/little_endian.h"
#include "mbm/mbm_writing.h"
#include "mbm/run_length.h"
#include "mbm/run_length_encode.h"
#include "mbm_writer/mbm_writer.h"
#include "mbm_writer/whole_bitmaps.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

using testing::Bytes;

struct Encoded {
    EncodeResult result;
    Bytes bytes;
};

Encoded encode(int32_t coding, const Bytes& plain, bool onlyWhenItPays) {
    Encoded e;
    e.bytes.resize(static_cast<size_t>(encodedCapacity(plain.size())));
    e.result = encodeRunLength(coding, plain.data(), plain.size(), onlyWhenItPays, e.bytes.data(), e.bytes.size());
    e.bytes.resize(e.result.written);
    return e;
}

Bytes decode(int32_t coding, const Bytes& coded, size_t plainBytes, ReaderStatus& status) {
    Bytes out(plainBytes);
    static uint8_t empty[1];
    status = decoderFor(coding)(coded.empty() ? empty : coded.data(), coded.size(), out.data(), out.size());
    return out;
}

Bytes repeated(const Bytes& unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes noise(size_t bytes, uint32_t seed) {
    Bytes out(bytes);
    uint32_t s = seed * 2654435761u + 7;
    for (uint8_t& b : out) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        b = static_cast<uint8_t>(s);
    }
    return out;
}

// Every coding gives back what its decoder makes of the plain data, on
// shapes that cross the 128-unit (16 for coding 2) limits and the tails.
TEST(RunLengthEncoders, DecodeBackToThePlainData) {
    const uint32_t units[] = {1, 2, 3, 4, 5, 16, 17, 127, 128, 129, 256, 257, 1000};
    for (int32_t coding = 1; coding <= 6; ++coding) {
        const uint32_t unit = plainUnitBytes(coding);
        for (const uint32_t count : units) {
            const size_t bytes = size_t{count} * unit;
            std::vector<Bytes> shapes = {Bytes(bytes, 0x5A), noise(bytes, count)};
            Bytes stripes = noise(bytes, 3);
            for (size_t i = 0; i + 2 * unit <= bytes; i += 6 * unit)  // pairs of equal units among noise
                std::memcpy(stripes.data() + i + unit, stripes.data() + i, unit);
            shapes.push_back(stripes);
            Bytes halves = Bytes(bytes / 2 / unit * unit, 0x11);
            const Bytes rest = noise(bytes - halves.size(), 9);
            halves.insert(halves.end(), rest.begin(), rest.end());
            shapes.push_back(halves);
            for (const Bytes& plain : shapes) {
                SCOPED_TRACE("coding " + std::to_string(coding) + ", " + std::to_string(count) + " units");
                const Encoded e = encode(coding, plain, false);
                ASSERT_EQ(e.result.status, kStatusOk);
                ASSERT_TRUE(e.result.paid);
                ASSERT_LE(e.bytes.size(), encodedCapacity(plain.size()));
                ReaderStatus status;
                const Bytes back = decode(coding, e.bytes, plain.size(), status);
                EXPECT_EQ(status, kStatusOk);
                EXPECT_EQ(back, testing::decodedForm(coding, plain));
            }
        }
    }
}

// The encoders' rules taken one unit at a time, with nothing measured ahead:
// what the encoders' stretch-at-a-time searches must give, byte for byte.
Bytes encodedUnitByUnit(int32_t coding, const Bytes& plain) {
    const size_t unit = plainUnitBytes(coding);
    const size_t stored = coding == 5 ? 3 : unit;
    const size_t units = plain.size() / unit;
    auto same = [&](size_t a, size_t b) {
        return std::memcmp(&plain[a * unit], &plain[b * unit], coding == 2 ? 2 : stored) == 0;
    };
    Bytes out;
    auto run = [&](size_t from, size_t count) {
        for (; count > 0; count -= std::min<size_t>(count, 128)) {
            out.push_back(static_cast<uint8_t>(std::min<size_t>(count, 128) - 1));
            out.insert(out.end(), &plain[from * unit], &plain[from * unit] + stored);
        }
    };
    auto literal = [&](size_t from, size_t count) {
        for (size_t piece; count > 0; count -= piece, from += piece) {
            piece = std::min<size_t>(count, 128);
            out.push_back(static_cast<uint8_t>(256 - piece));
            for (size_t k = from; k < from + piece; ++k)
                out.insert(out.end(), &plain[k * unit], &plain[k * unit] + stored);
        }
    };
    size_t i = 0;
    if (coding == 1) {
        const size_t margin = std::max<size_t>(units / 64, 4);
        const size_t scanEnd = units > margin ? units - margin : 0;
        auto triple = [&](size_t k) { return plain[k + 1] == plain[k] && plain[k + 2] == plain[k]; };
        while (i < scanEnd) {
            const size_t start = i;
            if (triple(i)) {
                i += 3;  // its three bytes, even where they reach into the tail
                while (i < scanEnd && plain[i] == plain[start]) ++i;
                run(start, i - start);
            } else {
                while (i < scanEnd && !triple(i)) ++i;
                literal(start, i - start);
            }
        }
    } else if (coding == 2) {
        for (size_t start = 0; i < units; start = i) {
            while (i < units && same(i, start)) ++i;
            const uint16_t twelveBits = static_cast<uint16_t>(readLe16(&plain[start * 2]) & 0x0FFF);
            for (size_t count = i - start; count > 0; count -= std::min<size_t>(count, 16)) {
                const uint16_t word = static_cast<uint16_t>(twelveBits | ((std::min<size_t>(count, 16) - 1) << 12));
                out.push_back(static_cast<uint8_t>(word));
                out.push_back(static_cast<uint8_t>(word >> 8));
            }
        }
    } else {
        while (i + 1 < units) {
            const size_t start = i++;
            if (same(i, start)) {
                while (i < units && same(i, start)) ++i;
                run(start, i - start);
            } else {
                while (i + 1 < units && !same(i + 1, i)) ++i;
                if (coding != 3 && i + 1 == units) i = units;  // pixels: on to the last
                literal(start, i - start);
            }
        }
    }
    if (i < units) literal(i, units - i);
    return out;
}

// Runs of every length from 1 to 300 units between literals of every length,
// at every alignment the stretch searches see, each unit made from noise so
// that only the chosen equal units are equal (and, for coding 5, units equal
// but for their fourth byte, which it does not compare). Every fifth seed is
// mostly runs of two back to back, as a picture drawn at twice its width,
// broken now and then by a literal or a longer run.
TEST(RunLengthEncoders, GiveTheUnitByUnitBytes) {
    for (int32_t coding = 1; coding <= 6; ++coding) {
        const size_t unit = plainUnitBytes(coding);
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            const Bytes source = noise(4096 * unit, seed);
            Bytes plain;
            uint32_t s = seed;
            auto next = [&s](uint32_t below) {
                s = s * 1103515245u + 12345u;
                return (s >> 8) % below;
            };
            auto unitOf = [&](size_t k) { return &source[k % 4096 * unit]; };
            const bool doubled = seed % 5 == 0;
            for (size_t at = 0; plain.size() < 3000 * unit;) {
                size_t literalUnits = next(seed % 4 == 0 ? 300 : 20);
                if (doubled) literalUnits = next(60) == 0 ? 1 + next(3) : 0;
                for (; literalUnits > 0; --literalUnits, ++at)
                    plain.insert(plain.end(), unitOf(at), unitOf(at) + unit);
                size_t runUnits = 1 + next(seed % 3 == 0 ? 300 : 6);
                if (doubled && next(60) != 0) runUnits = 2;
                const uint8_t* one = unitOf(at++);
                for (size_t k = 0; k < runUnits; ++k) {
                    plain.insert(plain.end(), one, one + unit);
                    if (coding == 5 && next(2) == 0) plain.back() ^= 0x5A;
                }
            }
            SCOPED_TRACE("coding " + std::to_string(coding) + ", seed " + std::to_string(seed));
            for (const size_t length : {plain.size(), plain.size() - 17 * unit, size_t{33} * unit}) {
                const Bytes part(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
                ASSERT_EQ(encode(coding, part, false).bytes, encodedUnitByUnit(coding, part));
            }
        }
    }
}

// The exact bytes the converter writes for small cases: where a run starts,
// where a literal ends, and the tail of the byte coding.
TEST(RunLengthEncoders, ShapeTheOutputAsTheConverterDoes) {
    struct Case {
        const char* what;
        int32_t coding;
        Bytes plain;
        Bytes coded;
    };
    const Case cases[] = {
        {"bytes: the last four always a literal", 1, Bytes(8, 0x41), {0x03, 0x41, 0xFC, 0x41, 0x41, 0x41, 0x41}},
        {"bytes: a run needs three", 1, {1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0xFE, 1, 1, 0x03, 2, 0xFC, 0, 0, 0, 0}},
        {"12-bit: sixteen to a word", 2, repeated({0x23, 0xF1}, 17), {0x23, 0xF1, 0x23, 0x01}},
        {"16-bit: the last word in the tail", 3, {1, 0, 1, 0, 1, 0, 2, 0}, {0x02, 1, 0, 0xFF, 2, 0}},
        {"16-bit: a literal stops before a pair", 3, {1, 0, 2, 0, 3, 0, 3, 0}, {0xFE, 1, 0, 2, 0, 0x01, 3, 0}},
        {"24-bit: a literal runs on to the last pixel", 4, {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {0xFD, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"24-bit: a pair starts a run", 4, {1, 2, 3, 4, 5, 6, 4, 5, 6}, {0xFF, 1, 2, 3, 0x01, 4, 5, 6}},
        {"32-bit: three bytes of four stored", 5, {1, 2, 3, 0, 1, 2, 3, 9}, {0x01, 1, 2, 3}},
        {"32-bit with alpha: all four compared", 6, {1, 2, 3, 0, 1, 2, 3, 9}, {0xFE, 1, 2, 3, 0, 1, 2, 3, 9}},
        {"runs past 128 split", 6, repeated({7, 7, 7, 7}, 130), {0x7F, 7, 7, 7, 7, 0x01, 7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Encoded e = encode(c.coding, c.plain, false);
        EXPECT_EQ(e.result.status, kStatusOk);
        EXPECT_EQ(e.bytes, c.coded);
    }
}

// Plain data fed to a RunLengthEncoder as the writer feeds it: each call's
// window is what the last call left untaken, then up to `arriving` newer
// bytes (the sizes taken in turn), copied to a block of its own so that a
// read past it is caught, as is a write past the output's capacity.
struct Pieces {
    Bytes bytes;
    bool paid = true;
};

Pieces encodeInPieces(int32_t coding, const Bytes& plain, bool onlyWhenItPays, const std::vector<size_t>& arriving) {
    const size_t unit = plainUnitBytes(coding);
    RunLengthEncoder encoder;
    EXPECT_EQ(startRunLength(encoder, coding, plain.size(), onlyWhenItPays), kStatusOk);
    Pieces pieces;
    size_t front = 0;    // the window's start in the plain data
    size_t arrived = 0;  // the plain bytes given so far
    for (size_t call = 0;; ++call) {
        arrived = std::min(plain.size(), arrived + arriving[call % arriving.size()]);
        const size_t windowBytes = arrived - front;
        const Bytes window(plain.begin() + static_cast<std::ptrdiff_t>(front),
                           plain.begin() + static_cast<std::ptrdiff_t>(arrived));
        Bytes coded(static_cast<size_t>(encodedCapacity(windowBytes)));
        size_t written = 1;
        const size_t took = encodeRunLengthPiece(encoder, window.empty() ? nullptr : window.data(), windowBytes,
                                                 coded.empty() ? nullptr : coded.data(), written);
        if (!encoder.paid) {
            EXPECT_EQ(took, 0u);
            EXPECT_EQ(written, 0u);
            pieces.paid = false;
            return pieces;
        }
        EXPECT_EQ(took % unit, 0u);
        EXPECT_EQ(encoder.taken, front + took);
        if (arrived == plain.size()) {
            EXPECT_EQ(took, windowBytes) << "the last window is taken whole";
        } else {
            if (windowBytes >= kEncodeWindowMinimum) {
                EXPECT_GE(took, unit) << "call " << call;
            }
            // Never a whole run carried: a literal's unfinished piece and what decides it.
            EXPECT_LT(windowBytes - took, 130 * unit) << "call " << call;
        }
        pieces.bytes.insert(pieces.bytes.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(written));
        front += took;
        if (arrived == plain.size()) break;
    }
    EXPECT_EQ(encoder.written, pieces.bytes.size());
    size_t none = 1;
    EXPECT_EQ(encodeRunLengthPiece(encoder, plain.data(), 0, nullptr, none), 0u) << "finished";
    EXPECT_EQ(none, 0u);
    return pieces;
}

// Contents for the pieces: every kind of place a window can end in.
enum class Shape { Photo, RunsAround128, RunsAround256, CrossingRuns, ShortRuns, AllEqual, Alternating,
                   EndsInAPair, EndsAfterARun, RunsThenNoise, NoiseThenRuns };

// `units` units of `unit` bytes; `boundary`: a window end the crossing runs
// are laid across.
Bytes shaped(Shape shape, size_t unit, size_t units, size_t boundary, uint32_t seed) {
    const Bytes source = noise(4096 * unit, seed);
    Bytes plain;
    auto add = [&](size_t k, size_t times) {
        for (size_t t = 0; t < times && plain.size() < units * unit; ++t)
            plain.insert(plain.end(), &source[k % 4096 * unit], &source[k % 4096 * unit] + unit);
    };
    uint32_t s = seed;
    auto next = [&s](uint32_t below) {
        s = s * 1103515245u + 12345u;
        return (s >> 8) % below;
    };
    size_t k = 0;
    switch (shape) {
        case Shape::Photo:  // mostly literals, short runs here and there
            while (plain.size() < units * unit) add(k++, next(8) == 0 ? 2 + next(5) : 1);
            break;
        case Shape::RunsAround128:
        case Shape::RunsAround256:
            for (size_t n = 0; plain.size() < units * unit; ++n) {
                add(k++, (shape == Shape::RunsAround128 ? 125 : 253) + n % 7);
                add(k++, 1 + n % 3);  // one to three units between, the last two maybe a pair
            }
            break;
        case Shape::CrossingRuns: {
            // A run and then a literal ending (seed % 7) - 3 units from the
            // boundary, runs of every length after.
            const size_t end = boundary / unit + seed % 7;
            while (plain.size() / unit + 3 + 150 < end) add(k++, 1);
            add(k++, end - 3 - plain.size() / unit);
            while (plain.size() / unit + 3 < end + boundary / unit) add(k++, 1);
            for (size_t n = 1; plain.size() < units * unit; ++n) add(k++, n % 300);
            break;
        }
        case Shape::ShortRuns:
            while (plain.size() < units * unit) {
                add(k++, 1 + next(4));
                for (size_t n = next(4); n > 0; --n) add(k++, 1);
            }
            break;
        case Shape::AllEqual: add(0, units); break;
        case Shape::Alternating:
            while (plain.size() < units * unit) add(k++ % 2, 1);
            break;
        case Shape::EndsInAPair:
            while (plain.size() < (units - 2) * unit) add(k++, 1);
            add(k, 2);
            break;
        case Shape::EndsAfterARun:
            while (plain.size() < (units - 5) * unit) add(k++, 1);
            add(k++, 4);
            add(k, 1);
            break;
        case Shape::RunsThenNoise:
            add(k++, units / 3);
            while (plain.size() < units * unit) add(k++, 1);
            break;
        case Shape::NoiseThenRuns:
            while (plain.size() < units * unit / 2) add(k++, 1);
            while (plain.size() < units * unit) add(k++, 300);
            break;
    }
    // Coding 5 compares three bytes of four: the fourth made to differ now and then.
    for (size_t i = 3; unit == 4 && i < plain.size(); i += 4 * (1 + next(3))) plain[i] ^= 0x5A;
    return plain;
}

const Shape kShapes[] = {Shape::Photo,       Shape::RunsAround128, Shape::RunsAround256, Shape::CrossingRuns,
                         Shape::ShortRuns,   Shape::AllEqual,      Shape::Alternating,   Shape::EndsInAPair,
                         Shape::EndsAfterARun, Shape::RunsThenNoise, Shape::NoiseThenRuns};

// Each way of feeding the data (sizes arriving in turn) against the whole.
void expectPiecesAsWhole(int32_t coding, const Bytes& plain, const std::vector<std::vector<size_t>>& feeds) {
    const Bytes unitByUnit = encodedUnitByUnit(coding, plain);
    for (const bool onlyWhenItPays : {false, true}) {
        SCOPED_TRACE(onlyWhenItPays ? "only when it pays" : "always");
        const Encoded whole = encode(coding, plain, onlyWhenItPays);
        if (!onlyWhenItPays) {
            ASSERT_EQ(whole.bytes, unitByUnit);
        }
        for (const std::vector<size_t>& arriving : feeds) {
            SCOPED_TRACE("first arriving " + std::to_string(arriving[0]));
            const Pieces pieces = encodeInPieces(coding, plain, onlyWhenItPays, arriving);
            ASSERT_EQ(pieces.paid, whole.result.paid);
            if (whole.result.paid) {
                ASSERT_EQ(pieces.bytes, whole.bytes);
            }
        }
    }
}

// Windows of the least size, odd sizes and 64 KiB, over data of several
// windows: the pieces joined are the whole data's bytes, and whether coding
// paid agrees. Coding 1's tail is over 128 bytes here, so it too goes out in
// pieces.
TEST(RunLengthEncoders, InPiecesGiveTheWholeDataBytes) {
    const size_t windows[] = {kEncodeWindowMinimum, kEncodeWindowMinimum + 1, 1031, 4099, 65536};
    for (int32_t coding = 1; coding <= 6; ++coding) {
        const size_t unit = plainUnitBytes(coding);
        for (const size_t window : windows) {
            const size_t units = (window == 65536 ? 150000 : 3 * window + 517) / unit;
            for (const Shape shape : kShapes)
                for (uint32_t seed = 0; seed < (shape == Shape::CrossingRuns ? 7u : 1u); ++seed) {
                    SCOPED_TRACE("coding " + std::to_string(coding) + ", window " + std::to_string(window) +
                                 ", shape " + std::to_string(static_cast<int>(shape)) + ", seed " + std::to_string(seed));
                    const Bytes plain = shaped(shape, unit, units, window, seed);
                    expectPiecesAsWhole(coding, plain, {{window}});
                }
        }
    }
}

// Small data split at every place, and fed a byte or seven at a time (each
// call then sees one or seven bytes more than the rest the last one left):
// every end a window can have, on every shape, with coding 1's tail short.
TEST(RunLengthEncoders, InPiecesSplitAnywhere) {
    for (int32_t coding = 1; coding <= 6; ++coding) {
        const size_t unit = plainUnitBytes(coding);
        const size_t units = 700 / unit;
        for (const Shape shape : kShapes) {
            SCOPED_TRACE("coding " + std::to_string(coding) + ", shape " + std::to_string(static_cast<int>(shape)));
            const Bytes plain = shaped(shape, unit, units, 300, 7);
            std::vector<std::vector<size_t>> feeds = {{1}, {7}};
            for (size_t split = 0; split <= plain.size(); ++split) feeds.push_back({split, plain.size()});
            expectPiecesAsWhole(coding, plain, feeds);
        }
        for (const size_t length : {size_t{0}, unit, 2 * unit, 3 * unit, 5 * unit}) {
            const Bytes plain = shaped(Shape::ShortRuns, unit, length / unit, 0, 3);
            std::vector<std::vector<size_t>> feeds;
            for (size_t split = 0; split <= plain.size(); ++split) feeds.push_back({split, 8});
            expectPiecesAsWhole(coding, plain, feeds);
        }
    }
}

// Compression is kept only when it pays: 3/4 of the plain size for the byte
// coding, 7/8 for the others; the 12-bit coding always.
TEST(RunLengthEncoders, KeepTheCodingOnlyWhenItPays) {
    struct Case {
        int32_t coding;
        Bytes plain;
        bool pays;
    };
    Bytes quarterFlat = noise(64, 1);  // 48 literal bytes, 16 in runs
    std::memset(quarterFlat.data(), 0, 16);
    Bytes eighthFlat = noise(64, 2);
    std::memset(eighthFlat.data(), 0, 16);
    // Coding 1 judged once before its tail: 19,200 bytes, the last 300 the
    // tail, 14,400 the share. Before the tail 13,824 literal bytes in pieces
    // of 128 (13,932 out) and 84 runs (168 out): with the tail's 300 exactly
    // the share, which pays although the tail's control bytes then pass it;
    // with one run more, two bytes over.
    auto atTheShare = [](size_t runs) {
        Bytes plain;
        for (size_t i = 0; i < 13824; ++i) plain.push_back(static_cast<uint8_t>(0x80 | (i & 0x7F)));
        for (size_t r = 0; r < runs; ++r) {
            const size_t length = r + 1 < runs ? 5076 / runs : 5076 - 5076 / runs * (runs - 1);
            plain.insert(plain.end(), length, static_cast<uint8_t>(r));
        }
        const Bytes tail = noise(300, 5);
        plain.insert(plain.end(), tail.begin(), tail.end());
        return plain;
    };
    const Case cases[] = {
        {1, Bytes(64, 0), true},  {1, noise(64, 1), false}, {1, quarterFlat, false},
        {2, noise(64, 1), true},  {3, noise(64, 1), false}, {3, eighthFlat, true},
        {4, noise(63, 1), false}, {5, noise(64, 1), true},  {6, noise(64, 1), false},
        {6, Bytes(64, 3), true},  {1, atTheShare(84), true}, {1, atTheShare(85), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("coding " + std::to_string(c.coding));
        const Encoded whenItPays = encode(c.coding, c.plain, true);
        EXPECT_EQ(whenItPays.result.status, kStatusOk);
        EXPECT_EQ(whenItPays.result.paid, c.pays);
        const Encoded always = encode(c.coding, c.plain, false);
        EXPECT_TRUE(always.result.paid);
        if (c.pays) {
            EXPECT_EQ(whenItPays.bytes, always.bytes);
        }
        // In pieces (the tail of the cases above arriving a byte at a time).
        for (const size_t arriving : {size_t{1}, kEncodeWindowMinimum, size_t{4099}})
            EXPECT_EQ(encodeInPieces(c.coding, c.plain, true, {arriving}).paid, c.pays) << arriving;
    }
}

TEST(RunLengthEncoders, RefuseWhatTheyCannotCode) {
    uint8_t plain[8] = {};
    uint8_t out[64];
    EXPECT_EQ(encodeRunLength(7, plain, 8, false, out, sizeof out).status, kStatusBadArgument);
    EXPECT_EQ(encodeRunLength(0, plain, 8, false, out, sizeof out).status, kStatusBadArgument);
    EXPECT_EQ(encodeRunLength(4, plain, 8, false, out, sizeof out).status, kStatusBadArgument);  // not whole pixels
    EXPECT_EQ(encodeRunLength(1, plain, 8, false, out, 8).status, kStatusBadArgument);  // too little room
    RunLengthEncoder encoder;
    for (const auto& [coding, bytes] : {std::pair<int32_t, uint64_t>{7, 8}, {0, 8}, {4, 8}, {5, 6}}) {
        EXPECT_EQ(startRunLength(encoder, coding, bytes, false), kStatusBadArgument);
        size_t written = 1;
        EXPECT_EQ(encodeRunLengthPiece(encoder, plain, 8, out, written), 0u);
        EXPECT_EQ(written, 0u);
    }
}

PlainBitmap plainOf(int32_t width, int32_t height, int32_t depth, int32_t colourFlag) {
    PlainBitmap b;
    b.width = width;
    b.height = height;
    b.bitsPerPixel = depth;
    b.colourFlag = colourFlag;
    return b;
}

struct DepthCase {
    int32_t depth;
    int32_t colourFlag;
    int32_t displayMode;
};
const DepthCase kDepths[] = {{1, 0, 1},  {2, 0, 2},  {4, 0, 3},  {4, 1, 5},  {8, 0, 4},  {8, 1, 6},
                             {12, 1, 10}, {16, 1, 7}, {24, 1, 8}, {32, 1, 11}, {32, 2, 12}};

// A file in memory written at any offset, as a temporary file is; or only
// counted, for sizes no test should hold.
struct PlacedFile {
    Bytes bytes;
    bool keep = true;
    uint64_t length = 0;
    uint64_t refuseFrom = UINT64_MAX;
};

bool placeInMemory(void* context, uint64_t offset, const uint8_t* bytes, size_t count) {
    PlacedFile* f = static_cast<PlacedFile*>(context);
    if (bytes == nullptr) {
        if (f->keep) f->bytes.resize(static_cast<size_t>(offset));
        f->length = offset;
        return true;
    }
    if (offset + count > f->refuseFrom) return false;
    if (offset + count > f->length) f->length = offset + count;
    if (!f->keep) return true;
    if (f->bytes.size() < offset + count) f->bytes.resize(static_cast<size_t>(offset + count));
    std::memcpy(f->bytes.data() + offset, bytes, count);
    return true;
}

// Scanlines given from a block in memory, or made up (zero bytes) when
// there is none; counts how often the rows start from the top.
struct PlainRows {
    const Bytes* lines = nullptr;
    size_t stride = 0;
    size_t next = 0;
    int fromTop = 0;
    uint32_t failAtRow = UINT32_MAX;
};

bool givePlainRows(void* context, bool fromTop, uint8_t* out, uint32_t rows) {
    PlainRows* r = static_cast<PlainRows*>(context);
    if (fromTop) {
        r->next = 0;
        ++r->fromTop;
    }
    if (r->next + rows > r->failAtRow) return false;
    if (r->lines != nullptr) std::memcpy(out, r->lines->data() + r->next * r->stride, rows * r->stride);
    else std::memset(out, 0, rows * r->stride);
    r->next += rows;
    return true;
}

ReaderStatus writeOne(MbmFileWriter& writer, const PlainBitmap& bitmap, int32_t coding, StoreAs storeAs,
                      const Bytes* lines, BitmapHeader* stored = nullptr, int* fromTop = nullptr) {
    PlainRows rows;
    rows.lines = lines;
    rows.stride = bitmap.width > 0 && bitmap.bitsPerPixel > 0
                      ? static_cast<size_t>(scanlineStride(bitmap.width, bitmap.bitsPerPixel)) : 0;
    const ReaderStatus status = writeRecord(writer, bitmap, coding, storeAs, givePlainRows, &rows, stored);
    if (fromTop != nullptr) *fromTop = rows.fromTop;
    return status;
}

// Sizes are checked before a row is asked for, in 64 bits.
TEST(MbmFileWriter, RefusesWhatCannotBeWritten) {
    struct Case {
        const char* what;
        PlainBitmap bitmap;
        int32_t coding;
        ReaderStatus status;
    };
    PlainBitmap widest = plainOf(0x7FFFFFFF, 0x7FFFFFFF, 24, 1);
    const Case cases[] = {
        {"depth 7", plainOf(4, 4, 7, 0), 0, kStatusBadArgument},
        {"no width", plainOf(0, 4, 8, 0), 0, kStatusBadArgument},
        {"no height", plainOf(4, 0, 8, 0), 0, kStatusBadArgument},
        {"negative width", plainOf(-4, 4, 8, 0), 0, kStatusBadArgument},
        {"coding 7", plainOf(4, 4, 8, 0), 7, kStatusBadArgument},
        {"4 GiB", plainOf(1 << 16, 1 << 14, 32, 1), 5, kStatusTooLarge},
        {"the widest and tallest", widest, 4, kStatusTooLarge},
        {"one row over 1 GiB", plainOf(1 << 14, (1 << 14) + 1, 32, 1), 0, kStatusTooLarge},
        {"fits", plainOf(4, 4, 8, 0), 1, kStatusOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacedFile file;
        MbmFileWriter writer;
        ASSERT_EQ(startMbmFile(writer, MbmLayout::FileStore, 1, placeInMemory, &file), kStatusOk);
        int fromTop = 0;
        EXPECT_EQ(writeOne(writer, c.bitmap, c.coding, StoreAs::Coded, nullptr, nullptr, &fromTop), c.status);
        if (c.status != kStatusOk) {
            EXPECT_EQ(fromTop, 0);
        }
    }
}

// Every depth in both layouts, plain, coded and coded where it pays, read
// back by the module's loader: the same header fields and the same pixels.
TEST(MbmFileWriter, LayoutsReadBackByTheLoader) {
    for (const MbmLayout layout : {MbmLayout::FileStore, MbmLayout::RomImage}) {
        for (const StoreAs storeAs : {StoreAs::Plain, StoreAs::Coded, StoreAs::CodedIfItPays}) {
            PlacedFile file;
            MbmFileWriter writer;
            ASSERT_EQ(startMbmFile(writer, layout, std::size(kDepths), placeInMemory, &file), kStatusOk);
            std::vector<Bytes> plains;
            std::vector<BitmapHeader> stored(std::size(kDepths));
            for (size_t i = 0; i < std::size(kDepths); ++i) {
                const DepthCase& d = kDepths[i];
                const int32_t width = 13 + d.depth, height = 7;
                plains.push_back(testing::makePlainPixels(width, height, d.depth, static_cast<uint32_t>(d.depth)));
                PlainBitmap plain = plainOf(width, height, d.depth, d.colourFlag);
                plain.twipsWidth = 100 + d.depth;
                plain.twipsHeight = 200;
                ASSERT_EQ(writeOne(writer, plain, codingForDepth(d.depth, d.colourFlag), storeAs, &plains.back(),
                                   &stored[i]),
                          kStatusOk);
            }
            ASSERT_EQ(finishMbmFile(writer), kStatusOk);
            EXPECT_EQ(file.bytes.size(), writer.end);
            const testing::TempFile written(file.bytes);
            for (size_t i = 0; i < std::size(kDepths); ++i) {
                const DepthCase& d = kDepths[i];
                SCOPED_TRACE("depth " + std::to_string(d.depth) + " colour " + std::to_string(d.colourFlag));
                LoadedBitmap loaded;
                ASSERT_EQ(readBitmap(written.path(), static_cast<int32_t>(i), loaded), kStatusOk);
                const int32_t coding = storeAs == StoreAs::Plain ? 0 : codingForDepth(d.depth, d.colourFlag);
                if (storeAs != StoreAs::CodedIfItPays) {
                    EXPECT_EQ(loaded.stored.compression, coding);
                }
                EXPECT_EQ(loaded.stored.compression, stored[i].compression);
                EXPECT_EQ(loaded.stored.bitmapSize, stored[i].bitmapSize);
                EXPECT_EQ(loaded.stored.colourFlag, d.colourFlag);
                EXPECT_EQ(loaded.stored.twipsWidth, 100 + d.depth);
                EXPECT_EQ(loaded.stored.headerLength, 40);
                const Bytes back(loaded.pixels.data(), loaded.pixels.data() + loaded.pixels.size());
                EXPECT_EQ(back, loaded.stored.compression == 0 ? plains[i]
                                                               : testing::decodedForm(loaded.stored.compression, plains[i]));
            }
            if (layout == MbmLayout::RomImage) {
                // Each record: UID, display mode, two zero words, the scanline
                // length, the header, 0xFFFFFFFF and 68; records padded to 4.
                for (size_t i = 0; i < std::size(kDepths); ++i) {
                    const uint32_t at = readLe32(file.bytes.data() + 8 + 4 * i);
                    EXPECT_EQ(at % 4, 0u);
                    const uint8_t* r = file.bytes.data() + at;
                    EXPECT_EQ(readLe32(r), 0x10000040u);
                    EXPECT_EQ(readLe32(r + 4), static_cast<uint32_t>(kDepths[i].displayMode));
                    EXPECT_EQ(readLe32(r + 8) | readLe32(r + 12), 0u);
                    EXPECT_EQ(readLe32(r + 16), static_cast<uint32_t>(scanlineStride(13 + kDepths[i].depth, kDepths[i].depth)));
                    EXPECT_EQ(readLe32(r + 60), 0xFFFFFFFFu);
                    EXPECT_EQ(readLe32(r + 64), 68u);
                }
            }
        }
    }
}

// A coding that does not pay is given up and the record written again
// plain from its top row, over what was coded: the file ends where the
// plain data does, whichever bands the rows came in.
TEST(MbmFileWriter, ACodingThatDoesNotPayIsWrittenAgainPlain) {
    struct Case {
        const char* what;
        int32_t width, height, depth;
    };
    const Case cases[] = {
        {"one band", 40, 9, 24},
        {"many bands of 16-bit rows", 3000, 40, 16},
        {"rows wider than a band", 70000, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t stride = static_cast<size_t>(scanlineStride(c.width, c.depth));
        const Bytes lines = noise(stride * static_cast<size_t>(c.height), 5);
        PlacedFile file;
        MbmFileWriter writer;
        ASSERT_EQ(startMbmFile(writer, MbmLayout::FileStore, 2, placeInMemory, &file), kStatusOk);
        BitmapHeader stored{};
        int fromTop = 0;
        const PlainBitmap plain = plainOf(c.width, c.height, c.depth, 1);
        ASSERT_EQ(writeOne(writer, plain, codingForDepth(c.depth, 1), StoreAs::CodedIfItPays, &lines, &stored, &fromTop),
                  kStatusOk);
        EXPECT_EQ(stored.compression, 0);
        EXPECT_EQ(fromTop, 2);
        ASSERT_EQ(writeOne(writer, plainOf(2, 2, 8, 0), 1, StoreAs::Plain, nullptr), kStatusOk);
        ASSERT_EQ(finishMbmFile(writer), kStatusOk);
        ASSERT_EQ(file.bytes.size(), 20 + 40 + lines.size() + 40 + 8 + 4 + 2 * 4);
        const testing::TempFile written(file.bytes);
        LoadedBitmap loaded;
        ASSERT_EQ(readBitmap(written.path(), 0, loaded), kStatusOk);
        EXPECT_EQ(Bytes(loaded.pixels.data(), loaded.pixels.data() + loaded.pixels.size()), lines);
    }
}

TEST(MbmFileWriter, FailuresAreStatuses) {
    const Bytes lines(16, 7);
    const PlainBitmap small = plainOf(4, 4, 8, 0);
    {
        MbmFileWriter writer;
        PlacedFile file;
        EXPECT_EQ(startMbmFile(writer, MbmLayout::FileStore, 1u << 29, placeInMemory, &file), kStatusTooLarge);
        EXPECT_EQ(startMbmFile(writer, MbmLayout::FileStore, 1, nullptr, nullptr), kStatusBadArgument);
    }
    {
        SCOPED_TRACE("a sink that refuses bytes");
        PlacedFile file;
        file.refuseFrom = 30;
        MbmFileWriter writer;
        ASSERT_EQ(startMbmFile(writer, MbmLayout::FileStore, 1, placeInMemory, &file), kStatusOk);
        EXPECT_EQ(writeOne(writer, small, 0, StoreAs::Plain, &lines), kStatusCannotOpen);
    }
    {
        SCOPED_TRACE("a source that fails, then records past the count and a file short of it");
        PlacedFile file;
        MbmFileWriter writer;
        ASSERT_EQ(startMbmFile(writer, MbmLayout::RomImage, 2, placeInMemory, &file), kStatusOk);
        PlainRows failing;
        failing.lines = &lines;
        failing.stride = 4;
        failing.failAtRow = 2;
        EXPECT_EQ(writeRecord(writer, small, 1, StoreAs::Coded, givePlainRows, &failing), kStatusReadFailed);
        MbmFileWriter again;
        ASSERT_EQ(startMbmFile(again, MbmLayout::RomImage, 1, placeInMemory, &file), kStatusOk);
        EXPECT_EQ(finishMbmFile(again), kStatusBadArgument);
        ASSERT_EQ(writeOne(again, small, 1, StoreAs::Coded, &lines), kStatusOk);
        EXPECT_EQ(writeOne(again, small, 1, StoreAs::Coded, &lines), kStatusBadArgument);
        EXPECT_EQ(finishMbmFile(again), kStatusOk);
    }
    {
        SCOPED_TRACE("records that pass 1 GiB together");
        PlacedFile file;
        file.keep = false;
        MbmFileWriter writer;
        ASSERT_EQ(startMbmFile(writer, MbmLayout::FileStore, 2, placeInMemory, &file), kStatusOk);
        const PlainBitmap half = plainOf(1 << 13, 1 << 14, 32, 1);  // 512 MiB
        EXPECT_EQ(writeOne(writer, half, 0, StoreAs::Plain, nullptr), kStatusOk);
        EXPECT_EQ(writeOne(writer, half, 0, StoreAs::Plain, nullptr), kStatusTooLarge);
        EXPECT_LE(file.length, uint64_t{1} << 30);
    }
}

// Packs `rgba` (w x h) in `mode` and decodes every pixel with readPixel.
std::vector<Rgb> packAndRead(const Bytes& rgba, uint32_t w, uint32_t h, PixelMode mode, ColourRule rule,
                             uint64_t& changed) {
    ByteBuffer lines;
    size_t bytes = 0;
    RgbaPixels pixels{rgba.data(), w, h, size_t{w} * 4};
    EXPECT_EQ(packPixels(pixels, mode, rule, nullptr, lines, bytes, changed), kStatusOk);
    LoadedBitmap bitmap;
    bitmap.working.width = static_cast<int32_t>(w);
    bitmap.working.height = static_cast<int32_t>(h);
    bitmap.working.bitsPerPixel = modeBitsPerPixel(mode);
    bitmap.working.colourFlag = modeColourFlag(mode);
    bitmap.pixels = std::move(lines);
    std::vector<Rgb> out;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) out.push_back(readPixel(bitmap, static_cast<int32_t>(x), static_cast<int32_t>(y)));
    return out;
}

// Every colour a mode can hold comes back exactly under plakt's own rule,
// and nothing is counted as changed.
TEST(PixelPacking, KeepsEveryColourTheModeHolds) {
    const PixelMode modes[] = {PixelMode::Grey1,    PixelMode::Grey2,    PixelMode::Grey4,    PixelMode::Grey8,
                               PixelMode::Colour4,  PixelMode::Colour8,  PixelMode::Colour12, PixelMode::Colour16,
                               PixelMode::Colour24, PixelMode::Colour32, PixelMode::Colour32Alpha};
    for (const PixelMode mode : modes) {
        SCOPED_TRACE(modeName(mode));
        // The mode's colours: what readPixel makes of every code.
        std::vector<Rgb> colours;
        const int32_t depth = modeBitsPerPixel(mode);
        const uint32_t codes = depth >= 24 ? 4096 : 1u << depth;
        for (uint32_t code = 0; code < codes; ++code) {
            LoadedBitmap one;
            one.working.width = 1;
            one.working.height = 1;
            one.working.bitsPerPixel = depth >= 24 ? 16 : depth;  // 24 and 32 bits: a sample of colours
            one.working.colourFlag = modeColourFlag(mode);
            one.pixels.allocate(4);
            writeLe32(one.pixels.data(), depth >= 24 ? code * 16 + 5 : code);
            colours.push_back(readPixel(one, 0, 0));
        }
        Bytes rgba;
        for (const Rgb c : colours) rgba.insert(rgba.end(), {c.red, c.green, c.blue, 255});
        const uint32_t w = 16, h = static_cast<uint32_t>(colours.size() + 15) / 16;
        rgba.resize(size_t{w} * h * 4, 255);
        uint64_t changed = 99;
        const std::vector<Rgb> back = packAndRead(rgba, w, h, mode, ColourRule::Kept, changed);
        EXPECT_EQ(changed, 0u);
        for (size_t i = 0; i < colours.size(); ++i) ASSERT_EQ(back[i], colours[i]) << "colour " << i;
    }
}

// Colours a mode cannot hold: reduced by the stated rules and counted.
TEST(PixelPacking, ReducesAndCountsTheOthers) {
    struct Case {
        PixelMode mode;
        Rgb in;
        Rgb kept;       // plakt's rule
        Rgb converter;  // the converter's
    };
    const Case cases[] = {
        {PixelMode::Grey1, {127, 127, 127}, grey(0), grey(0)},
        {PixelMode::Grey1, {128, 128, 128}, grey(255), grey(0)},  // the converter makes it 127 first
        {PixelMode::Grey2, {192, 192, 192}, grey(0xAA), grey(0xAA)},
        {PixelMode::Grey8, {0, 255, 0}, grey(159), grey(159)},    // (2R + 5G + B) / 8
        {PixelMode::Grey8, {192, 192, 192}, grey(192), grey(187)},
        {PixelMode::Colour12, {0x18, 0x1A, 0x80}, {0x11, 0x22, 0x88}, {0x11, 0x11, 0x88}},
        {PixelMode::Colour8, {0x34, 0x00, 0x00}, {0x33, 0, 0}, {0x33, 0, 0}},
        {PixelMode::Colour24, {128, 128, 128}, {128, 128, 128}, {127, 127, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(modeName(c.mode)) + " " + std::to_string(c.in.red));
        const Bytes rgba = {c.in.red, c.in.green, c.in.blue, 255};
        uint64_t changed = 0;
        EXPECT_EQ(packAndRead(rgba, 1, 1, c.mode, ColourRule::Kept, changed)[0], c.kept);
        EXPECT_EQ(changed, c.kept == c.in ? 0u : 1u);
        EXPECT_EQ(packAndRead(rgba, 1, 1, c.mode, ColourRule::Converter, changed)[0], c.converter);
    }
}

TEST(PixelPacking, PadsScanlinesWithSetBits) {
    const Bytes rgba = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    ByteBuffer lines;
    size_t bytes = 0;
    uint64_t changed = 0;
    ASSERT_EQ(packPixels(RgbaPixels{rgba.data(), 3, 1, 12}, PixelMode::Grey2, ColourRule::Kept, nullptr, lines, bytes,
                         changed),
              kStatusOk);
    EXPECT_EQ(Bytes(lines.data(), lines.data() + bytes), (Bytes{0xC0, 0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(packPixels(RgbaPixels{rgba.data(), 3, 1, 12}, PixelMode::Colour24, ColourRule::Kept, nullptr, lines,
                         bytes, changed),
              kStatusOk);
    EXPECT_EQ(Bytes(lines.data(), lines.data() + bytes), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}));
}

TEST(PixelPacking, TheSmallestExactMode) {
    struct Case {
        const char* what;
        std::vector<std::array<uint8_t, 4>> pixels;
        bool withAlpha;
        PixelMode mode;
    };
    const Case cases[] = {
        {"black and white", {{0, 0, 0, 255}, {255, 255, 255, 255}}, true, PixelMode::Grey1},
        {"four greys", {{0x55, 0x55, 0x55, 255}, {0xAA, 0xAA, 0xAA, 255}}, true, PixelMode::Grey2},
        {"sixteen greys", {{0x11, 0x11, 0x11, 255}}, true, PixelMode::Grey4},
        {"16-colour red", {{0x80, 0, 0, 255}, {0, 0, 0, 255}}, true, PixelMode::Colour4},
        {"any grey", {{0x12, 0x12, 0x12, 255}}, true, PixelMode::Grey8},
        {"256-colour", {{0x33, 0x66, 0x99, 255}, {0x12, 0x12, 0x12, 255}}, true, PixelMode::Colour24},
        {"256-colour alone", {{0x33, 0x66, 0x99, 255}, {0x11, 0, 0, 255}}, true, PixelMode::Colour8},
        {"12-bit", {{0x11, 0x22, 0x88, 255}}, true, PixelMode::Colour12},
        {"16-bit", {{8, 4, 8, 255}}, true, PixelMode::Colour16},
        {"24-bit", {{1, 2, 3, 255}}, true, PixelMode::Colour24},
        {"alpha", {{0, 0, 0, 254}}, true, PixelMode::Colour32Alpha},
        {"alpha left out", {{0, 0, 0, 254}}, false, PixelMode::Grey1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes rgba;
        for (const auto& p : c.pixels) rgba.insert(rgba.end(), p.begin(), p.end());
        const uint32_t w = static_cast<uint32_t>(c.pixels.size());
        EXPECT_EQ(smallestExactMode(RgbaPixels{rgba.data(), w, 1, size_t{w} * 4}, c.withAlpha), c.mode);
        // The same pixels as a column, scanned a row at a time.
        ExactModeScan scan;
        startExactModeScan(scan);
        for (uint32_t y = 0; y < w; ++y) scanExactMode(scan, RgbaPixels{rgba.data() + 4 * y, 1, 1, 4});
        EXPECT_EQ(exactModeFound(scan, c.withAlpha), c.mode);
    }
}

}  // namespace
}  // namespace plakt
