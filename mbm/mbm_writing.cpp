#include "mbm/mbm_writing.h"

#include <cstring>

#include "mbm/little_endian.h"
#include "mbm/run_length_encode.h"

namespace plakt {

namespace {

constexpr uint32_t kRomRecordUid = 0x10000040;
constexpr uint32_t kFileStoreHeaderBytes = 20;

bool knownDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: case 2: case 4: case 8: case 12: case 16: case 24: case 32: return true;
        default: return false;
    }
}

void headerBytes(const BitmapHeader& h, uint8_t out[kBitmapHeaderBytes]) {
    const int32_t fields[10] = {h.bitmapSize, h.headerLength, h.width,      h.height,         h.twipsWidth,
                                h.twipsHeight, h.bitsPerPixel, h.colourFlag, h.paletteEntries, h.compression};
    for (int i = 0; i < 10; ++i) writeLe32(out + 4 * i, static_cast<uint32_t>(fields[i]));
}

uint64_t romPadding(uint64_t dataBytes) { return (4 - dataBytes % 4) % 4; }

// The bytes of one record in the layout: its header part and its data,
// padded in ROM images.
uint64_t recordBytes(MbmLayout layout, const StoredBitmap& bitmap) {
    if (layout == MbmLayout::FileStore) return kBitmapHeaderBytes + uint64_t{bitmap.dataBytes};
    return kRomRecordBytes + uint64_t{bitmap.dataBytes} + romPadding(bitmap.dataBytes);
}

struct Writer {
    ByteSink sink;
    void* context;
    bool ok = true;
    void put(const uint8_t* bytes, size_t count) {
        if (ok && count > 0) ok = sink(context, bytes, count);
    }
    void word(uint32_t value) {
        uint8_t b[4];
        writeLe32(b, value);
        put(b, 4);
    }
};

}  // namespace

int32_t codingForDepth(int32_t bitsPerPixel, int32_t colourFlag) {
    switch (bitsPerPixel) {
        case 1: case 2: case 4: case 8: return 1;
        case 12: return 2;
        case 16: return 3;
        case 24: return 4;
        case 32: return colourFlag == 2 ? 6 : 5;
        default: return 0;
    }
}

int32_t romDisplayMode(int32_t bitsPerPixel, int32_t colourFlag) {
    switch (bitsPerPixel) {
        case 1: return 1;
        case 2: return 2;
        case 4: return colourFlag == 1 ? 5 : 3;
        case 8: return colourFlag == 1 ? 6 : 4;
        case 12: return 10;
        case 16: return 7;
        case 24: return 8;
        case 32: return colourFlag == 2 ? 12 : 11;
        default: return 0;
    }
}

PlainBitmap plainBitmapOf(const BitmapHeader& header, const uint8_t* scanlines, size_t scanlineBytes) {
    PlainBitmap plain;
    plain.width = header.width;
    plain.height = header.height;
    plain.bitsPerPixel = header.bitsPerPixel;
    plain.colourFlag = header.colourFlag;
    plain.twipsWidth = header.twipsWidth;
    plain.twipsHeight = header.twipsHeight;
    plain.paletteEntries = header.paletteEntries;
    plain.scanlines = scanlines;
    plain.scanlineBytes = scanlineBytes;
    return plain;
}

ReaderStatus storeBitmap(const PlainBitmap& bitmap, int32_t coding, StoreAs storeAs, StoredBitmap& stored) {
    if (!knownDepth(bitmap.bitsPerPixel) || bitmap.width < 1 || bitmap.height < 1 || coding < 0 || coding > 6)
        return kStatusBadArgument;
    const uint64_t plainBytes = static_cast<uint64_t>(scanlineStride(bitmap.width, bitmap.bitsPerPixel)) *
                                static_cast<uint64_t>(bitmap.height);
    // The record's size is stored in a signed 32-bit field beside its header.
    if (plainBytes > kLargestBlock) return kStatusOutOfMemory;
    if (bitmap.scanlineBytes != plainBytes || bitmap.scanlines == nullptr) return kStatusBadArgument;

    BitmapHeader& h = stored.header;
    h = BitmapHeader{};
    stored.data = ByteBuffer();
    h.headerLength = static_cast<int32_t>(kBitmapHeaderBytes);
    h.width = bitmap.width;
    h.height = bitmap.height;
    h.twipsWidth = bitmap.twipsWidth;
    h.twipsHeight = bitmap.twipsHeight;
    h.bitsPerPixel = bitmap.bitsPerPixel;
    h.colourFlag = bitmap.colourFlag;
    h.paletteEntries = bitmap.paletteEntries;

    if (storeAs != StoreAs::Plain && coding != 0) {
        const uint64_t capacity = encodedCapacity(plainBytes);
        if (capacity > kLargestBlock + kLargestBlock / 64) return kStatusOutOfMemory;
        if (!stored.data.allocate(static_cast<size_t>(capacity))) return kStatusOutOfMemory;
        const EncodeResult result = encodeRunLength(coding, bitmap.scanlines, static_cast<size_t>(plainBytes),
                                                    storeAs == StoreAs::CodedIfItPays, stored.data.data(),
                                                    stored.data.size());
        if (result.status != kStatusOk) return result.status;
        if (result.paid) {
            // Coded data longer than the plain is still refused past the limit.
            if (result.written > kLargestBlock) return kStatusOutOfMemory;
            stored.dataBytes = result.written;
            h.compression = coding;
            h.bitmapSize = static_cast<int32_t>(kBitmapHeaderBytes + result.written);
            return kStatusOk;
        }
    }
    // Stored plain: in the block the coding was tried in when there is one
    // (it holds at least the plain size), so that no more memory is touched.
    if (stored.data.size() < plainBytes && !stored.data.allocate(static_cast<size_t>(plainBytes)))
        return kStatusOutOfMemory;
    std::memcpy(stored.data.data(), bitmap.scanlines, static_cast<size_t>(plainBytes));
    stored.dataBytes = static_cast<size_t>(plainBytes);
    h.compression = 0;
    h.bitmapSize = static_cast<int32_t>(kBitmapHeaderBytes + plainBytes);
    return kStatusOk;
}

ReaderStatus mbmFileBytes(MbmLayout layout, const StoredBitmap* bitmaps, size_t count, uint64_t& bytes) {
    // Past kLargestBlock the count alone is refused, before the sum can grow.
    if (count > kLargestBlock / 4) return kStatusOutOfMemory;
    uint64_t total = layout == MbmLayout::FileStore ? kFileStoreHeaderBytes + 4 + 4 * uint64_t{count}
                                                    : 8 + 4 * uint64_t{count};
    for (size_t i = 0; i < count; ++i) {
        total += recordBytes(layout, bitmaps[i]);
        if (total > kLargestBlock) return kStatusOutOfMemory;
    }
    if (total > kLargestBlock) return kStatusOutOfMemory;
    bytes = total;
    return kStatusOk;
}

ReaderStatus writeMbm(MbmLayout layout, const StoredBitmap* bitmaps, size_t count, ByteSink sink, void* context) {
    uint64_t total = 0;
    const ReaderStatus sized = mbmFileBytes(layout, bitmaps, count, total);
    if (sized != kStatusOk) return sized;
    // Every offset below is at most `total`, which fits in 31 bits.
    Writer out{sink, context};
    uint8_t header[kBitmapHeaderBytes];
    if (layout == MbmLayout::FileStore) {
        uint64_t directory = kFileStoreHeaderBytes;
        for (size_t i = 0; i < count; ++i) directory += recordBytes(layout, bitmaps[i]);
        out.word(kFileStoreUid1);
        out.word(kFileStoreUid2);
        out.word(kFileStoreUid3);
        out.word(uidChecksum(kFileStoreUid1, kFileStoreUid2, kFileStoreUid3));
        out.word(static_cast<uint32_t>(directory));
        for (size_t i = 0; i < count; ++i) {
            headerBytes(bitmaps[i].header, header);
            out.put(header, sizeof header);
            out.put(bitmaps[i].data.data(), bitmaps[i].dataBytes);
        }
        out.word(static_cast<uint32_t>(count));
        uint64_t offset = kFileStoreHeaderBytes;
        for (size_t i = 0; i < count; ++i) {
            out.word(static_cast<uint32_t>(offset));
            offset += recordBytes(layout, bitmaps[i]);
        }
    } else {
        out.word(kRomImageUid);
        out.word(static_cast<uint32_t>(count));
        uint64_t offset = 8 + 4 * uint64_t{count};
        for (size_t i = 0; i < count; ++i) {
            out.word(static_cast<uint32_t>(offset));
            offset += recordBytes(layout, bitmaps[i]);
        }
        static const uint8_t kPadding[3] = {0xFF, 0xFF, 0xFF};
        for (size_t i = 0; i < count; ++i) {
            const BitmapHeader& h = bitmaps[i].header;
            out.word(kRomRecordUid);
            out.word(static_cast<uint32_t>(romDisplayMode(h.bitsPerPixel, h.colourFlag)));
            out.word(0);
            out.word(0);
            out.word(static_cast<uint32_t>(scanlineStride(h.width, h.bitsPerPixel)));
            headerBytes(h, header);
            out.put(header, sizeof header);
            out.word(0xFFFFFFFF);
            out.word(kRomRecordBytes);
            out.put(bitmaps[i].data.data(), bitmaps[i].dataBytes);
            out.put(kPadding, static_cast<size_t>(romPadding(bitmaps[i].dataBytes)));
        }
    }
    return out.ok ? kStatusOk : kStatusCannotOpen;
}

}  // namespace plakt
