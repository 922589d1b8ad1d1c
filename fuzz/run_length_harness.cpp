// The run-length decoders on raw coded bytes, and the decompression step of a
// loaded bitmap.
//
// Input: byte 0 chooses the coding (low three bits; 0 and 7 name none) and,
// with its top bit, the decompression step instead of a bare decoder; with
// bit 6, decoding in pieces (see runInPieces); with bit 5, the encoders
// (see runEncoder). Bytes 1
// to 3 give the decoded size (at most 64 KiB)
// or, for the decompression step, the width, height and depth. The rest is
// the coded data.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/harness.h"
#include "fuzz/harness_check.h"
#include "image/bmp_writer.h"
#include "image/coded_rows.h"
#include "mbm/run_length.h"
#include "mbm/run_length_encode.h"
#include "mbm/scanline_stream.h"
#include "mbm_writer/mbm_writer.h"
#include "mbm_writer/reference_decoder.h"
#include "mbm_writer/whole_bitmaps.h"

namespace plakt::fuzz {

namespace {

constexpr size_t kPrefixBytes = 4;
// Far beyond any unit or run (at most 512 bytes), small enough that each
// input runs in microseconds.
constexpr size_t kLargestOutput = 64u << 10;

// Depths the format defines, and a few it does not.
constexpr int32_t kDepths[] = {1, 2, 4, 8, 12, 16, 24, 32, 0, 3, 7, 64};

// What every decoder promises whatever the input: a status of 0 or 11, every
// output byte decided by the decoder alone, and no success beyond the
// expansion limit that the loader relies on to refuse sizes before
// allocating.
void runDecoder(int32_t coding, const uint8_t* input, size_t inputLength, size_t outputLength) {
    const RunLengthDecoder decode = decoderFor(coding);
    HARNESS_CHECK((decode != nullptr) == (coding >= 1 && coding <= 6));
    if (decode == nullptr) return;

    // Exactly sized, never null (the loader's buffers are not), so that any
    // byte beyond the end is caught.
    const std::unique_ptr<uint8_t[]> fromZero(new uint8_t[outputLength]);
    const std::unique_ptr<uint8_t[]> fromOnes(new uint8_t[outputLength]);
    std::memset(fromZero.get(), 0x00, outputLength);
    std::memset(fromOnes.get(), 0xFF, outputLength);
    const ReaderStatus status = decode(input, inputLength, fromZero.get(), outputLength);
    HARNESS_CHECK(status == kStatusOk || status == kStatusBadCodedData);
    HARNESS_CHECK(decode(input, inputLength, fromOnes.get(), outputLength) == status);
    HARNESS_CHECK(std::memcmp(fromZero.get(), fromOnes.get(), outputLength) == 0);
    if (status == kStatusOk) HARNESS_CHECK(outputLength <= maxDecodedBytes(coding, inputLength));

    // Bytes no unit can reach stay 0xFF: the fourth byte of each coding-5
    // slot, and an odd last byte of the word codings.
    if (coding == kCodingThirtyTwoBitNoAlpha)
        for (size_t i = 3; i < outputLength; i += 4) HARNESS_CHECK(fromZero[i] == 0xFF);
    if ((coding == kCodingTwelveBitWords || coding == kCodingSixteenBitWords) && outputLength % 2 == 1)
        HARNESS_CHECK(fromZero[outputLength - 1] == 0xFF);
}

void runDecompression(int32_t compression, const uint8_t* prefix, const uint8_t* input,
                      size_t inputLength) {
    LoadedBitmap bitmap;
    bitmap.working.width = static_cast<int8_t>(prefix[1]) * 3;
    bitmap.working.height = static_cast<int8_t>(prefix[2]);
    bitmap.working.bitsPerPixel = kDepths[prefix[3] % (sizeof kDepths / sizeof kDepths[0])];
    bitmap.working.compression = compression;
    bitmap.working.headerLength = 40;
    bitmap.working.bitmapSize = static_cast<int32_t>(40 + inputLength);
    bitmap.stored = bitmap.working;
    if (!bitmap.pixels.allocate(inputLength)) return;
    if (inputLength > 0) std::memcpy(bitmap.pixels.data(), input, inputLength);

    const BitmapHeader before = bitmap.working;
    const int64_t decodedLength = plainImageBytes(before);
    const ReaderStatus status = decompressBitmap(bitmap, inputLength);
    HARNESS_CHECK(status == kStatusOk || status == kStatusOutOfMemory || status == kStatusBadCompression ||
                  status == kStatusBadCodedData || status == kStatusTooLarge || status == kStatusDamagedHeader);
    HARNESS_CHECK(std::memcmp(&bitmap.stored, &before, sizeof before) == 0);
    const bool decoded = before.compression != 0 && bitmap.working.compression == 0;
    if (decoded) {
        // Decoded: the buffer is exactly the plain image, and the header says so.
        HARNESS_CHECK(static_cast<int64_t>(bitmap.pixels.size()) == decodedLength);
        HARNESS_CHECK(bitmap.working.width == before.width && bitmap.working.height == before.height);
    } else {
        // Refused before decoding: nothing changed.
        HARNESS_CHECK(status != kStatusOk);
        HARNESS_CHECK(bitmap.pixels.size() == inputLength);
        HARNESS_CHECK(std::memcmp(&bitmap.working, &before, sizeof before) == 0);
    }
    if (status == kStatusOk || status == kStatusBadCodedData) HARNESS_CHECK(bitmap.pixels.held());
}

struct Pieces {
    testing::Bytes bytes;
};

void keepPiece(void* context, const uint8_t* bytes, size_t count) {
    testing::Bytes& kept = static_cast<Pieces*>(context)->bytes;
    kept.insert(kept.end(), bytes, bytes + count);
}

// The depth whose pixels are the units of `coding`, where the units go
// straight into rows (0: they do not).
int32_t depthOfUnits(int32_t coding) {
    static const int32_t kDepthOfCoding[] = {0, 0, 12, 16, 24, 32, 32};
    return kDepthOfCoding[coding];
}

struct Rows {
    BmpRowWriter writer;
    int32_t coding;
};

UnitsStop takeIntoRows(void* context, CodedTally& units) {
    Rows& rows = *static_cast<Rows*>(context);
    return writeCodedUnits(rows.writer, rows.coding, units);
}

// The same data as the rows of a bitmap whose pixels are the coding's units
// (byte 1 gives the width, the decoded size the height), written straight
// into an image of exactly its size: the status of the reference decoder, and
// on success the image that the window path makes of the reference's bytes.
void runIntoRows(int32_t coding, const uint8_t* prefix, const ByteSource& source, testing::Bytes& buffer) {
    if (depthOfUnits(coding) == 0) return;
    BitmapHeader header;
    header.width = 1 + prefix[1] % 61;
    header.bitsPerPixel = depthOfUnits(coding);
    header.compression = coding;
    const int64_t stride = scanlineStride(header.width, header.bitsPerPixel);
    header.height = static_cast<int32_t>((prefix[1] | (size_t{prefix[2]} << 8)) * 4 / static_cast<size_t>(stride));
    ImageShape shape;
    HARNESS_CHECK(shapeImage(header, shape));
    HARNESS_CHECK(unitsArePixels(shape, coding));
    const size_t decodedBytes = static_cast<size_t>(stride) * static_cast<size_t>(header.height);
    testing::Bytes coded(source.memory, source.memory + source.size);
    LoadedBitmap expected;
    expected.working = header;
    expected.working.compression = 0;
    HARNESS_CHECK(expected.pixels.allocate(decodedBytes));
    testing::Bytes decoded(decodedBytes);
    const ReaderStatus expectedStatus = testing::referenceDecode(coding, coded, decoded);
    if (decodedBytes > 0) std::memcpy(expected.pixels.data(), decoded.data(), decodedBytes);

    const std::unique_ptr<uint8_t[]> image(new uint8_t[shape.imageBytes]);
    Rows rows;
    rows.coding = coding;
    startBmpImage(rows.writer, shape, image.get());
    CodedUnitsTaker taker;
    taker.take = takeIntoRows;
    taker.context = &rows;
    BitmapRecord record;
    record.header = header;
    record.dataLength = static_cast<uint32_t>(source.size);
    SourceReader reader(source, buffer.data(), buffer.size());
    HARNESS_CHECK(walkCodedData(reader, record, decodedBytes, taker) == expectedStatus);
    finishBmpImage(rows.writer);
    if (expectedStatus != kStatusOk) return;
    const std::unique_ptr<uint8_t[]> reference(new uint8_t[shape.imageBytes]);
    HARNESS_CHECK(writeBmpImage(expected, reference.get(), shape.imageBytes) == kStatusOk);
    HARNESS_CHECK(std::memcmp(image.get(), reference.get(), shape.imageBytes) == 0);
}

// Checking and decoding in pieces, as extraction does: bytes 1 and 2 give the
// decoded size, byte 3 how many bytes each read of the source delivers (0:
// as many as asked) and the window's slack. Both must agree with the per-unit
// reference decoder on the status, and on every byte handed on; and so must
// the units written straight into rows (runIntoRows).
void runInPieces(int32_t coding, const uint8_t* prefix, const uint8_t* input, size_t inputLength) {
    if (coding < 1 || coding > 6) return;
    const size_t outputLength = (prefix[1] | (size_t{prefix[2]} << 8)) * 4;
    const testing::Bytes coded(input, input + inputLength);
    testing::Bytes expected(outputLength);
    const ReaderStatus expectedStatus = testing::referenceDecode(coding, coded, expected);

    ByteSource source = memorySource(input, inputLength);
    source.largestRead = prefix[3] & 0x3F;
    testing::Bytes buffer(kLongestUnitInput + (prefix[3] >> 6) * 100);
    testing::Bytes window(kLongestUnitOutput + 32 + (prefix[3] >> 6) * 333);
    BitmapRecord record;
    record.header.compression = coding;
    record.dataLength = static_cast<uint32_t>(inputLength);

    SourceReader checker(source, buffer.data(), buffer.size());
    HARNESS_CHECK(checkCodedData(checker, record, outputLength) == expectedStatus);
    Pieces pieces;
    ScanlineSink sink;
    sink.take = keepPiece;
    sink.context = &pieces;
    sink.granule = 1 + prefix[3] % 4;
    SourceReader decoder(source, buffer.data(), buffer.size());
    HARNESS_CHECK(decodeCodedData(decoder, record, outputLength, window.data(), window.size(), sink) ==
                  expectedStatus);
    HARNESS_CHECK(pieces.bytes.size() <= outputLength);
    if (!pieces.bytes.empty())
        HARNESS_CHECK(std::memcmp(pieces.bytes.data(), expected.data(), pieces.bytes.size()) == 0);
    if (expectedStatus == kStatusOk) HARNESS_CHECK(pieces.bytes.size() == outputLength);
    runIntoRows(coding, prefix, source, buffer);
}

// Codes `plain` whole into a block of exactly the promised capacity, so that
// any byte written beyond it is caught.
testing::Bytes encodedWhole(int32_t coding, const testing::Bytes& plain, bool onlyWhenItPays, bool& paid) {
    const size_t capacity = static_cast<size_t>(encodedCapacity(plain.size()));
    const std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
    static const uint8_t kNothing[1] = {0};
    const EncodeResult result = encodeRunLength(coding, plain.empty() ? kNothing : plain.data(), plain.size(),
                                                onlyWhenItPays, out.get(), capacity);
    HARNESS_CHECK(result.status == kStatusOk);
    HARNESS_CHECK(result.written <= capacity);
    paid = result.paid;
    return testing::Bytes(out.get(), out.get() + (paid ? result.written : 0));
}

// The same in windows of `window` bytes as the writer feeds them (what a call
// leaves untaken first, then newer bytes), each coded into a block of exactly
// the capacity its window promises.
testing::Bytes encodedInPieces(int32_t coding, const testing::Bytes& plain, bool onlyWhenItPays, size_t window,
                               bool& paid) {
    RunLengthEncoder encoder;
    HARNESS_CHECK(startRunLength(encoder, coding, plain.size(), onlyWhenItPays) == kStatusOk);
    testing::Bytes joined;
    size_t front = 0;
    size_t arrived = 0;
    while (encoder.paid && front < plain.size()) {
        arrived = std::min(plain.size(), arrived + window);
        const size_t windowBytes = arrived - front;
        const size_t capacity = static_cast<size_t>(encodedCapacity(windowBytes));
        const std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
        size_t written = 0;
        const size_t took = encodeRunLengthPiece(encoder, plain.data() + front, windowBytes, out.get(), written);
        HARNESS_CHECK(written <= capacity);
        // A full window, or all the rest, always lets the encoder take something.
        HARNESS_CHECK(took > 0 || !encoder.paid);
        joined.insert(joined.end(), out.get(), out.get() + written);
        front += took;
    }
    paid = encoder.paid;
    if (!paid) joined.clear();
    return joined;
}

// The encoders, on plain data made from the input: byte 1 picks a window
// size for coding in pieces, byte 2 whether coding is kept only when it pays,
// and with bit 0 of byte 3 each unit of the input is repeated one to four
// times (its first byte says how often), so that short runs and literals mix
// as in dithered pictures. Whole and in pieces the bytes must agree, stay
// inside the promised capacity, and decode back, by the reference decoder,
// to the plain data.
void runEncoder(int32_t coding, const uint8_t* prefix, const uint8_t* input, size_t inputLength) {
    if (coding < 1 || coding > 6) return;
    const size_t unit = plainUnitBytes(coding);
    testing::Bytes plain;
    for (size_t at = 0; at + unit <= inputLength && plain.size() < (256u << 10); at += unit) {
        const size_t times = (prefix[3] & 1) != 0 ? 1 + input[at] % 4 : 1;
        for (size_t k = 0; k < times; ++k) plain.insert(plain.end(), input + at, input + at + unit);
    }
    const bool onlyWhenItPays = (prefix[2] & 1) != 0;
    const size_t window = kEncodeWindowMinimum + size_t{prefix[1]} * 37;

    bool paid = false;
    const testing::Bytes whole = encodedWhole(coding, plain, onlyWhenItPays, paid);
    bool paidInPieces = false;
    HARNESS_CHECK(encodedInPieces(coding, plain, onlyWhenItPays, window, paidInPieces) == whole);
    HARNESS_CHECK(paidInPieces == paid);
    if (!paid) return;
    testing::Bytes decoded(plain.size());
    HARNESS_CHECK(testing::referenceDecode(coding, whole, decoded) == kStatusOk);
    HARNESS_CHECK(decoded == testing::decodedForm(coding, plain));
}

}  // namespace

void runRunLength(const uint8_t* data, size_t size) {
    if (size < kPrefixBytes) return;
    const int32_t coding = data[0] & 0x7;
    const uint8_t* input = data + kPrefixBytes;
    const size_t inputLength = size - kPrefixBytes;
    if (data[0] & 0x40) {
        runInPieces(coding, data, input, inputLength);
        return;
    }
    if (data[0] & 0x80) {
        runDecompression(coding, data, input, inputLength);
        return;
    }
    if (data[0] & 0x20) {
        runEncoder(coding, data, input, inputLength);
        return;
    }
    const size_t size24 = data[1] | (size_t{data[2]} << 8) | (size_t{data[3]} << 16);
    const size_t outputLength = size24 % (kLargestOutput + 1);
    runDecoder(coding, input, inputLength, outputLength);
}

}  // namespace plakt::fuzz
