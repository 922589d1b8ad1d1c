#include "mbm_writer/whole_bitmaps.h"

#include <cstring>

#include "image/bmp_writer.h"
#include "image/palettes.h"
#include "image/pixel_slots.h"
#include "mbm/bitmap_record.h"
#include "mbm/container.h"
#include "mbm/little_endian.h"
#include "mbm/mbm_file.h"
#include "mbm/run_length.h"
#include "mbm/scanline_stream.h"

namespace plakt {

namespace {

// A whole coded buffer into a whole output buffer, as one call of the
// resumable decoder; whatever no unit reached keeps the 0xFF fill.
ReaderStatus decodeWholeBuffer(int32_t coding, const uint8_t* input, size_t inputLength, uint8_t* output,
                               size_t outputLength) {
    CodedCursor cursor;
    cursor.in = input;
    cursor.inEnd = input + codedInputExtent(coding, inputLength);
    cursor.inputEnds = true;
    cursor.out = output;
    cursor.outEnd = output + outputLength;
    cursor.outputLeft = decodedOutputExtent(coding, outputLength);
    const UnitsStop stop = decodeUnits(coding, cursor);
    std::memset(cursor.out, 0xFF, static_cast<size_t>(output + outputLength - cursor.out));
    const bool exact = stop == UnitsStop::Finished && cursor.in == cursor.inEnd && cursor.outputLeft == 0;
    return exact ? kStatusOk : kStatusBadCodedData;
}

}  // namespace




ReaderStatus countBitmaps(const char* path, int32_t& count, int32_t* entriesInFile) {
    FileSource file;
    if (!file.open(path)) return kStatusCannotOpen;
    uint8_t buffer[256];
    SourceReader reader(file.source(), buffer, sizeof buffer);
    Container container;
    const ReaderStatus status = openContainer(reader, container);
    if (status != kStatusOk) return status;
    count = container.count;
    if (entriesInFile != nullptr) *entriesInFile = entriesInSource(container, file.source().size);
    return kStatusOk;
}

ReaderStatus decodeByteRuns(const uint8_t* input, size_t inputLength, uint8_t* output,
                            size_t outputLength) {
    return decodeWholeBuffer(kCodingBytes, input, inputLength, output, outputLength);
}

ReaderStatus decodeTwelveBitWords(const uint8_t* input, size_t inputLength, uint8_t* output,
                                  size_t outputLength) {
    return decodeWholeBuffer(kCodingTwelveBitWords, input, inputLength, output, outputLength);
}

ReaderStatus decodeSixteenBitWords(const uint8_t* input, size_t inputLength, uint8_t* output,
                                   size_t outputLength) {
    return decodeWholeBuffer(kCodingSixteenBitWords, input, inputLength, output, outputLength);
}

ReaderStatus decodeTwentyFourBitPixels(const uint8_t* input, size_t inputLength, uint8_t* output,
                                       size_t outputLength) {
    return decodeWholeBuffer(kCodingTwentyFourBitPixels, input, inputLength, output, outputLength);
}

ReaderStatus decodeThirtyTwoBitNoAlpha(const uint8_t* input, size_t inputLength, uint8_t* output,
                                       size_t outputLength) {
    return decodeWholeBuffer(kCodingThirtyTwoBitNoAlpha, input, inputLength, output, outputLength);
}

ReaderStatus decodeThirtyTwoBitWithAlpha(const uint8_t* input, size_t inputLength,
                                         uint8_t* output, size_t outputLength) {
    return decodeWholeBuffer(kCodingThirtyTwoBitWithAlpha, input, inputLength, output, outputLength);
}

RunLengthDecoder decoderFor(int32_t coding) {
    switch (coding) {
        case kCodingBytes: return decodeByteRuns;
        case kCodingTwelveBitWords: return decodeTwelveBitWords;
        case kCodingSixteenBitWords: return decodeSixteenBitWords;
        case kCodingTwentyFourBitPixels: return decodeTwentyFourBitPixels;
        case kCodingThirtyTwoBitNoAlpha: return decodeThirtyTwoBitNoAlpha;
        case kCodingThirtyTwoBitWithAlpha: return decodeThirtyTwoBitWithAlpha;
        default: return nullptr;
    }
}

ReaderStatus decompressBitmap(LoadedBitmap& bitmap, size_t storedLength) {
    uint64_t decodedLength = 0;
    const ReaderStatus sizeStatus = checkCodedSize(bitmap.working, storedLength, decodedLength);
    if (sizeStatus != kStatusOk) return sizeStatus;
    ByteBuffer decoded;
    if (!decoded.allocate(static_cast<size_t>(decodedLength))) return kStatusOutOfMemory;
    const ReaderStatus status = decoderFor(bitmap.working.compression)(
        bitmap.pixels.data(), storedLength, decoded.data(), static_cast<size_t>(decodedLength));
    bitmap.pixels = static_cast<ByteBuffer&&>(decoded);
    bitmap.working.compression = 0;
    return status;
}

ReaderStatus writeBmpImage(const LoadedBitmap& bitmap, uint8_t* destination, size_t capacity) {
    ImageShape shape;
    if (!shapeImage(bitmap.working, shape) || capacity < shape.imageBytes) return kStatusOutOfMemory;
    BmpRowWriter writer;
    startBmpImage(writer, shape, destination);
    const uint64_t needed = shape.stride * shape.height;
    const uint64_t held = bitmap.pixels.size();
    if (shape.outputRowBytes != 0 && bitmap.pixels.held())
        writeScanlineBytes(writer, bitmap.pixels.data(), static_cast<size_t>(needed < held ? needed : held));
    finishBmpImage(writer);
    return kStatusOk;
}

}  // namespace plakt
