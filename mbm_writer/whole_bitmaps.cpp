/*
 * Whole-buffer entry points over the resumable run-length core. Each of the six decode functions
 * passes its coding to decodeWholeBuffer, decoderFor maps a coding number to one of them, and
 * decompressBitmap uses that mapping to replace a LoadedBitmap's stored bytes with decoded ones.
 * countBitmaps opens a file's container only to report counts. writeBmpImage renders loaded pixels
 * into a caller's buffer, and pullRowsInBands drains a Rows source band by band into one buffer,
 * flipping BMP rows into bottom-up image order.
 */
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
    // The input end is the extent the coding can use, as codedInputExtent computes it from the
    // given length.
    cursor.inEnd = input + codedInputExtent(coding, inputLength);
    cursor.inputEnds = true;
    cursor.out = output;
    cursor.outEnd = output + outputLength;
    // The decoder is asked for decodedOutputExtent bytes, which may be less than the buffer; the
    // rest is covered by the fill below.
    cursor.outputLeft = decodedOutputExtent(coding, outputLength);
    const UnitsStop stop = decodeUnits(coding, cursor);
    // Everything from where decoding stopped to the end of the buffer becomes 0xFF, including any
    // tail outside the decoded extent.
    std::memset(cursor.out, 0xFF, static_cast<size_t>(output + outputLength - cursor.out));
    // Success needs a finished stop, all usable input consumed and the output extent exactly
    // filled; leftover input or unfilled output gives kStatusBadCodedData, though the partial
    // output stays in place.
    const bool exact = stop == UnitsStop::Finished && cursor.in == cursor.inEnd && cursor.outputLeft == 0;
    return exact ? kStatusOk : kStatusBadCodedData;
}

}  // namespace




// count and entriesInFile are written only on success; entriesInFile is optional and is derived
// from the container and the file's size.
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

// Unknown codings give nullptr, so callers must check the result before calling it.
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
    // The decoded length is checked and computed before any allocation, so a failing size check
    // leaves the bitmap unchanged.
    const ReaderStatus sizeStatus = checkCodedSize(bitmap.working, storedLength, decodedLength);
    if (sizeStatus != kStatusOk) return sizeStatus;
    ByteBuffer decoded;
    if (!decoded.allocate(static_cast<size_t>(decodedLength))) return kStatusOutOfMemory;
    // The returned decoder is called directly, so the working compression must be one of the six
    // codings here.
    const ReaderStatus status = decoderFor(bitmap.working.compression)(
        bitmap.pixels.data(), storedLength, decoded.data(), static_cast<size_t>(decodedLength));
    // The decoded buffer replaces the stored bytes and the bitmap is marked uncompressed even when
    // decoding failed, so the partial output with its 0xFF fill is kept.
    bitmap.pixels = static_cast<ByteBuffer&&>(decoded);
    bitmap.working.compression = 0;
    return status;
}

ReaderStatus writeBmpImage(const LoadedBitmap& bitmap, uint8_t* destination, size_t capacity) {
    ImageShape shape;
    // Both a shape that cannot be computed and a destination that is too small are reported as
    // kStatusOutOfMemory.
    if (!shapeImage(bitmap.working, shape) || capacity < shape.imageBytes) return kStatusOutOfMemory;
    BmpRowWriter writer;
    startBmpImage(writer, shape, destination);
    // At most stride × height held bytes are written; if fewer are held, only those are written,
    // and finishBmpImage still runs.
    const uint64_t needed = shape.stride * shape.height;
    const uint64_t held = bitmap.pixels.size();
    if (shape.outputRowBytes != 0 && bitmap.pixels.held())
        writeScanlineBytes(writer, bitmap.pixels.data(), static_cast<size_t>(needed < held ? needed : held));
    finishBmpImage(writer);
    return kStatusOk;
}

Status pullRowsInBands(Rows& rows, RowFormat format, uint32_t band, std::vector<uint8_t>& out) {
    const uint64_t bytes = rowBytes(rowsFacts(rows).width, format);
    const uint32_t height = rowsLeft(rows);
    if (bytes == 0) band = height;  // rows of no bytes: a tall one would take billions of pulls
    // Rows the source never delivers keep the 0xCD fill, which makes them visible to tests.
    out.assign(static_cast<size_t>(bytes * height), 0xCD);
    // Room for the rows one pull gives, never more than the bitmap has: a
    // bitmap of no rows may still have very wide ones. A band above the
    // rows left is asked for as it is.
    std::vector<uint8_t> piece(static_cast<size_t>(bytes * (height < band ? height : band)) + 1, 0xCD);
    Status status = kStatusOk;
    uint32_t done = 0;
    while (status == kStatusOk && rowsLeft(rows) > 0) {
        uint32_t delivered = 0;
        status = readRows(rows, piece.data(), band, delivered);
        // A source that delivers more rows than were asked for is reported as a bad argument
        // before any copy.
        if (delivered > band) return kStatusBadArgument;
        for (uint32_t i = 0; i < delivered && bytes != 0; ++i) {
            // BMP rows come bottom-up within each pull, and bottom-up in the image.
            const uint8_t* from = format == RowFormat::BmpBgr ? piece.data() + (delivered - 1 - i) * bytes
                                                              : piece.data() + i * bytes;
            // With height 10 and a first pull of 4 rows, piece row 3 goes to output row 9 and
            // piece row 0 to output row 6.
            const uint64_t to = format == RowFormat::BmpBgr ? (height - 1 - (done + i)) * bytes : (done + i) * bytes;
            std::memcpy(out.data() + to, from, static_cast<size_t>(bytes));
        }
        // The running row count drives the destination offset for the next pull.
        done += delivered;
    }
    return status;
}

}  // namespace plakt
