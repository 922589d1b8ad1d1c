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

// Hands the window's whole granules to the sink and moves the rest (less
// than a granule) to its start.
uint8_t* flushWindow(uint8_t* window, uint8_t* out, const ScanlineSink& sink) {
    const size_t decoded = static_cast<size_t>(out - window);
    const size_t whole = decoded - decoded % sink.granule;
    if (whole > 0) sink.take(sink.context, window, whole);
    std::memmove(window, window + whole, decoded - whole);
    return window + (decoded - whole);
}

struct BufferFill {
    uint8_t* next;
};

void appendTo(void* context, const uint8_t* bytes, size_t count) {
    BufferFill& fill = *static_cast<BufferFill*>(context);
    std::memcpy(fill.next, bytes, count);
    fill.next += count;
}

ReaderStatus loadData(MbmFile& file, const BitmapRecord& record, LoadedBitmap& bitmap) {
    bitmap.stored = record.header;
    bitmap.working = record.header;
    uint64_t size = record.dataLength;
    if (record.header.compression != 0) {
        const ReaderStatus status = checkCodedSize(record.header, record.dataLength, size);
        if (status != kStatusOk) return status;
    }
    if (!bitmap.pixels.allocate(static_cast<size_t>(size))) return kStatusOutOfMemory;
    BufferFill fill{bitmap.pixels.data()};
    ScanlineSink sink;
    sink.take = appendTo;
    sink.context = &fill;
    if (record.header.compression == 0) return streamPlainData(file.reader(), record, size, sink);

    std::memset(bitmap.pixels.data(), 0xFF, static_cast<size_t>(size));
    bitmap.working.compression = 0;
    return decodeCodedData(file.reader(), record, size, file.window(), file.windowCapacity(), sink);
}

ReaderStatus readFrom(MbmFile& file, ReaderStatus opened, int32_t index, LoadedBitmap& bitmap) {
    if (opened != kStatusOk) return opened;
    BitmapRecord record;
    const ReaderStatus status = findRecord(file.reader(), file.container(), index, record);
    if (status != kStatusOk) return status;
    return loadData(file, record, bitmap);
}


Rgb twelveBitColour(uint16_t w) {
    return Rgb{static_cast<uint8_t>(((w >> 8) & 0xF) * 0x11),
               static_cast<uint8_t>(((w >> 4) & 0xF) * 0x11), static_cast<uint8_t>((w & 0xF) * 0x11)};
}

Rgb sixteenBitColour(uint16_t w) {
    return Rgb{kFiveBitLevels[(w >> 11) & 0x1F], kSixBitLevels[(w >> 5) & 0x3F],
               kFiveBitLevels[w & 0x1F]};
}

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

ReaderStatus decodeCodedData(SourceReader& reader, const BitmapRecord& record, uint64_t decodedBytes,
                             uint8_t* window, size_t windowCapacity, const ScanlineSink& sink) {
    const int32_t coding = record.header.compression;
    const uint64_t end = codedDataEnd(record);
    CodedCursor cursor;
    cursor.out = window;
    cursor.outEnd = window + windowCapacity;
    cursor.outputLeft = decodedOutputExtent(coding, decodedBytes);
    reader.seekTo(static_cast<int64_t>(record.dataOffset));
    for (;;) {
        size_t buffered = 0;
        if (!bufferUnits(reader, end, buffered, cursor.inputEnds)) return reader.refusedReadStatus();
        cursor.in = reader.data();
        cursor.inEnd = cursor.in + buffered;
        const UnitsStop stop = decodeUnits(coding, cursor);
        reader.consume(static_cast<size_t>(cursor.in - reader.data()));
        if (stop == UnitsStop::NeedInput) continue;
        if (stop == UnitsStop::NeedRoom) {
            cursor.out = flushWindow(window, cursor.out, sink);
            continue;
        }
        const bool exact = stop == UnitsStop::Finished && cursor.outputLeft == 0 && reader.position() == end;
        // The last piece: what is left of a granule, and an odd last byte of
        // the word codings, which lies outside what units fill.
        uint8_t* rest = flushWindow(window, cursor.out, sink);
        uint8_t tail[8];
        size_t tailBytes = static_cast<size_t>(rest - window);
        std::memcpy(tail, window, tailBytes);
        if (exact && decodedOutputExtent(coding, decodedBytes) != decodedBytes) tail[tailBytes++] = 0xFF;
        if (tailBytes > 0) sink.take(sink.context, tail, tailBytes);
        return exact ? kStatusOk : kStatusBadCodedData;
    }
}

ReaderStatus streamPlainData(SourceReader& reader, const BitmapRecord& record, uint64_t neededBytes,
                             const ScanlineSink& sink) {
    const uint64_t wanted = neededBytes < record.dataLength ? neededBytes : record.dataLength;
    const uint64_t end = record.dataOffset + wanted;
    reader.seekTo(static_cast<int64_t>(record.dataOffset));
    while (reader.position() < end) {
        const size_t buffered = reader.fill(ReadBuffers::kInputBytes, end);
        const bool lastPiece = reader.position() + buffered == end;
        const size_t whole = lastPiece ? buffered : buffered - buffered % sink.granule;
        if (whole == 0) return reader.refusedReadStatus();  // the file shrank, or the system refused
        sink.take(sink.context, reader.data(), whole);
        reader.consume(whole);
    }
    return kStatusOk;
}


ReaderStatus readBitmap(const char* path, int32_t index, LoadedBitmap& bitmap) {
    MbmFile file;
    return readFrom(file, file.open(path), index, bitmap);
}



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

Rgb readPixel(const LoadedBitmap& bitmap, int32_t x, int32_t y) {
    const BitmapHeader& h = bitmap.working;
    if (h.width < 1 || h.height < 1) return grey(0);
    int64_t column = x % h.width;
    if (column < 0) column += h.width;
    int64_t row = y % h.height;
    if (row < 0) row += h.height;

    const int64_t size = static_cast<int64_t>(bitmap.pixels.size());
    const int64_t stride = scanlineStride(h.width, h.bitsPerPixel);
    // A row that starts past the data reads as zero wherever it starts; taking
    // it as starting at the end keeps hostile dimensions from overflowing.
    const int64_t rowStart = (stride > 0 && row > size / stride) ? size : row * stride;
    const uint8_t* pixels = bitmap.pixels.data();
    auto byteAt = [&](int64_t offset) -> uint8_t {
        const int64_t at = rowStart + offset;
        return at < size ? pixels[at] : 0;  // short plain data reads as zero
    };
    auto wordAt = [&](int64_t offset) -> uint16_t {
        return static_cast<uint16_t>(byteAt(offset) | (byteAt(offset + 1) << 8));
    };
    const bool colour = h.colourFlag == 1;

    switch (h.bitsPerPixel) {
        case 1: return grey(((byteAt(column / 8) >> (column % 8)) & 1) ? 0xFF : 0x00);
        case 2: return grey(static_cast<uint8_t>(((byteAt(column / 4) >> (2 * (column % 4))) & 3) * 0x55));
        case 4: {
            const uint8_t b = byteAt(column / 2);
            const uint8_t n = (column % 2) ? (b >> 4) : (b & 0xF);
            return colour ? Palette16[n] : grey(static_cast<uint8_t>(n * 0x11));
        }
        case 8: {
            const uint8_t b = byteAt(column);
            return colour ? Palette256[b] : grey(b);
        }
        case 12: return twelveBitColour(wordAt(2 * column));
        case 16: return sixteenBitColour(wordAt(2 * column));
        case 24: return Rgb{byteAt(3 * column + 2), byteAt(3 * column + 1), byteAt(3 * column)};
        case 32: return Rgb{byteAt(4 * column + 2), byteAt(4 * column + 1), byteAt(4 * column)};
        default: return grey(0);
    }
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
