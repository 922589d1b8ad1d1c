/*
 * Builds an MBM file through a caller's sink. startMbmFile writes the layout's head with zeroed
 * placeholders and allocates the offset table. Each writeRecord reserves its record head as zeros,
 * streams the scanlines plain or coded through the window and coded buffers, then writes the head
 * again at its start and notes its offset. finishMbmFile writes the directory or fills the ROM
 * offset table, then tells the sink the final length. Calls must go start, exactly `count`
 * records, then finish, and every byte passes through placeBytes, which checks kLargestBlock and
 * advances writer.end.
 */
#include "mbm/mbm_writing.h"

#include <cstring>

#include "mbm/little_endian.h"
#include "mbm/run_length_encode.h"

namespace plakt {

namespace {

constexpr uint32_t kRomRecordUid = 0x10000040;
// The three UID words, their checksum, and the directory offset that finishMbmFile writes again at
// byte 16.
constexpr uint32_t kFileStoreHeaderBytes = 20;

// The only depths writeRecord accepts; any other depth gives kStatusBadArgument before a byte is
// written.
bool knownDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: case 2: case 4: case 8: case 12: case 16: case 24: case 32: return true;
        default: return false;
    }
}

// The ten header fields as little-endian words, in stored order: size, header length, sides,
// twips, depth, colour flag, palette entries, compression.
void headerBytes(const BitmapHeader& h, uint8_t out[kBitmapHeaderBytes]) {
    const int32_t fields[10] = {h.bitmapSize, h.headerLength, h.width,      h.height,         h.twipsWidth,
                                h.twipsHeight, h.bitsPerPixel, h.colourFlag, h.paletteEntries, h.compression};
    for (int i = 0; i < 10; ++i) writeLe32(out + 4 * i, static_cast<uint32_t>(fields[i]));
}

// Bytes that bring the data to a multiple of 4: 10 gives (4 - 2) % 4 = 2, while 12 gives (4 - 0) %
// 4 = 0; the outer % keeps an aligned size from getting 4.
uint64_t romPadding(uint64_t dataBytes) { return (4 - dataBytes % 4) % 4; }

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

// bitmapSize, headerLength and compression are left out, since writeRecord derives them from the
// data it writes.
PlainBitmap plainBitmapOf(const BitmapHeader& header) {
    PlainBitmap plain;
    plain.width = header.width;
    plain.height = header.height;
    plain.bitsPerPixel = header.bitsPerPixel;
    plain.colourFlag = header.colourFlag;
    plain.twipsWidth = header.twipsWidth;
    plain.twipsHeight = header.twipsHeight;
    plain.paletteEntries = header.paletteEntries;
    return plain;
}

namespace {

// The scanlines pulled per band: a few rows of a wide bitmap, many of a
// narrow one, so that the window stays in the cache whatever the width.
constexpr size_t kBandBytes = 64 * 1024;

// The bytes reserved as zeros before a record's data: the bare header in a file store, the whole
// 68-byte ROM head otherwise.
uint32_t recordHeadBytes(MbmLayout layout) {
    return layout == MbmLayout::FileStore ? kBitmapHeaderBytes : kRomRecordBytes;
}

// The limit is checked before the sink is called, and end only grows, so writing a head again
// behind end leaves end where it is. A refusing sink becomes kStatusCannotOpen.
ReaderStatus placeBytes(MbmFileWriter& writer, uint64_t offset, const uint8_t* bytes, size_t count) {
    if (offset + count > kLargestBlock) return kStatusTooLarge;
    if (count > 0 && !writer.sink(writer.context, offset, bytes, count)) return kStatusCannotOpen;
    if (offset + count > writer.end) writer.end = offset + count;
    return kStatusOk;
}

ReaderStatus appendBytes(MbmFileWriter& writer, const uint8_t* bytes, size_t count) {
    return placeBytes(writer, writer.end, bytes, count);
}

ReaderStatus placeWord(MbmFileWriter& writer, uint64_t offset, uint32_t value) {
    uint8_t b[4];
    writeLe32(b, value);
    return placeBytes(writer, offset, b, 4);
}

// Zeros go out in pieces of the static table: 1000 bytes are 256, 256, 256 and 232.
ReaderStatus appendZeros(MbmFileWriter& writer, uint64_t count) {
    static const uint8_t kZeros[256] = {};
    while (count > 0) {
        const size_t piece = count > sizeof kZeros ? sizeof kZeros : static_cast<size_t>(count);
        const ReaderStatus status = appendBytes(writer, kZeros, piece);
        if (status != kStatusOk) return status;
        count -= piece;
    }
    return kStatusOk;
}

// Room for `bytes` in `buffer`, kept from record to record.
bool holdAtLeast(ByteBuffer& buffer, size_t bytes) {
    // allocate is called only when the current size is short, so one buffer serves every record
    // and grows to the largest need.
    return buffer.size() >= bytes || buffer.allocate(bytes);
}

// One record's scanlines on their way out.
struct RecordPass {
    MbmFileWriter& writer;
    ScanlineSource source;
    void* context;
    size_t stride;
    uint32_t height;
    // The rows writePlain pulls per call, which writeRecord derives from kBandBytes.
    size_t bandRows;
};

// The scanlines as they are, a band at a time.
ReaderStatus writePlain(const RecordPass& pass) {
    uint8_t* band = pass.writer.window.data();
    for (uint32_t row = 0; row < pass.height;) {
        // The last band takes what is left: height 10 with bandRows 4 pulls 4, 4, then 2.
        const uint32_t rows = static_cast<uint32_t>(
            pass.height - row < pass.bandRows ? pass.height - row : pass.bandRows);
        // fromTop is true only for row 0, which also holds for the plain rewrite after a coding
        // was given up.
        if (!pass.source(pass.context, row == 0, band, rows)) return kStatusReadFailed;
        const ReaderStatus status = appendBytes(pass.writer, band, rows * pass.stride);
        if (status != kStatusOk) return status;
        row += rows;
    }
    return kStatusOk;
}

// The scanlines coded, a window at a time: each band joins what the encoder
// left of the one before. Ends early, with `paid` false, when the coding
// gives up.
ReaderStatus writeCoded(const RecordPass& pass, RunLengthEncoder& encoder) {
    uint8_t* window = pass.writer.window.data();
    const size_t capacity = pass.writer.window.size();
    size_t held = 0;
    uint32_t row = 0;
    // Runs until the encoder has taken every plain byte, or until it gives up and clears paid.
    while (encoder.taken < encoder.plainBytes && encoder.paid) {
        // Whole rows that fit behind the bytes the encoder left: capacity 1000, held 300 and
        // stride 100 give 7 rows.
        const size_t room = (capacity - held) / pass.stride;
        const uint32_t rows = static_cast<uint32_t>(pass.height - row < room ? pass.height - row : room);
        // rows is 0 once every row is read or the window is full; the turn then codes only what is
        // held.
        if (rows > 0) {
            if (!pass.source(pass.context, row == 0, window + held, rows)) return kStatusReadFailed;
            held += rows * pass.stride;
            row += rows;
        }
        size_t written = 0;
        // taken is how many bytes the encoder consumed from the front of the window; written is
        // how many coded bytes it left in coded.
        const size_t taken = encodeRunLengthPiece(encoder, window, held, pass.writer.coded.data(), written);
        const ReaderStatus status = appendBytes(pass.writer, pass.writer.coded.data(), written);
        if (status != kStatusOk) return status;
        // The window always holds kEncodeWindowMinimum bytes or the rest of
        // the data when it is coded, so every turn takes something.
        if (taken == 0 && rows == 0) return kStatusBadArgument;
        // The untaken tail moves to the front, so the next band lands right behind it.
        std::memmove(window, window + taken, held - taken);
        held -= taken;
    }
    return kStatusOk;
}

// A ROM head is 20 bytes before the header and 8 after it (20 + 40 + 8 = 68); a file-store head is
// the header alone.
void recordHead(MbmLayout layout, const BitmapHeader& h, uint8_t* head) {
    uint8_t* at = head;
    if (layout == MbmLayout::RomImage) {
        writeLe32(at, kRomRecordUid);
        writeLe32(at + 4, static_cast<uint32_t>(romDisplayMode(h.bitsPerPixel, h.colourFlag)));
        writeLe32(at + 8, 0);
        writeLe32(at + 12, 0);
        writeLe32(at + 16, static_cast<uint32_t>(scanlineStride(h.width, h.bitsPerPixel)));
        at += 20;
    }
    headerBytes(h, at);
    if (layout == MbmLayout::RomImage) {
        writeLe32(at + kBitmapHeaderBytes, 0xFFFFFFFF);
        writeLe32(at + kBitmapHeaderBytes + 4, kRomRecordBytes);
    }
}

}  // namespace

// fromTop rewinds to row 0, so a second pass over the same record copies the same rows again; this
// source never fails.
bool memoryScanlines(void* context, bool fromTop, uint8_t* scanlines, uint32_t rows) {
    MemoryScanlines& m = *static_cast<MemoryScanlines*>(context);
    if (fromTop) m.next = 0;
    std::memcpy(scanlines, m.bytes + m.next * m.stride, rows * m.stride);
    m.next += rows;
    return true;
}

// The counters are reset before any check, so a writer can be started again after a failed file.
ReaderStatus startMbmFile(MbmFileWriter& writer, MbmLayout layout, uint32_t count, PlacedSink sink, void* context) {
    if (sink == nullptr) return kStatusBadArgument;
    writer.layout = layout;
    writer.sink = sink;
    writer.context = context;
    writer.count = count;
    writer.written = 0;
    writer.end = 0;
    // The offsets alone, four bytes a record, would pass the limit first.
    if (uint64_t{count} * 4 > kLargestBlock) return kStatusTooLarge;
    if (!writer.offsets.allocate(size_t{count} * 4)) return kStatusOutOfMemory;
    if (layout == MbmLayout::FileStore) {
        uint8_t head[kFileStoreHeaderBytes];
        writeLe32(head, kFileStoreUid1);
        writeLe32(head + 4, kFileStoreUid2);
        writeLe32(head + 8, kFileStoreUid3);
        writeLe32(head + 12, uidChecksum(kFileStoreUid1, kFileStoreUid2, kFileStoreUid3));
        writeLe32(head + 16, 0);  // the directory's offset, once the records are written
        return appendBytes(writer, head, sizeof head);
    }
    // The ROM head is the UID and the count, then one zero word per record, which finishMbmFile
    // fills with the offsets.
    uint8_t head[8];
    writeLe32(head, kRomImageUid);
    writeLe32(head + 4, count);
    const ReaderStatus status = appendBytes(writer, head, sizeof head);
    return status != kStatusOk ? status : appendZeros(writer, uint64_t{count} * 4);
}

ReaderStatus writeRecord(MbmFileWriter& writer, const PlainBitmap& bitmap, int32_t coding, StoreAs storeAs,
                         ScanlineSource source, void* sourceContext, BitmapHeader* stored) {
    // writer.written >= writer.count refuses records past the count promised to startMbmFile.
    if (!knownDepth(bitmap.bitsPerPixel) || bitmap.width < 1 || bitmap.height < 1 || coding < 0 || coding > 6 ||
        source == nullptr || writer.written >= writer.count)
        return kStatusBadArgument;
    const uint64_t stride = static_cast<uint64_t>(scanlineStride(bitmap.width, bitmap.bitsPerPixel));
    const uint64_t plainBytes = stride * static_cast<uint64_t>(bitmap.height);
    // The product is taken in 64 bits, so no width and height pair can wrap before this check.
    if (plainBytes > kLargestBlock) return kStatusTooLarge;

    // The head is reserved as zeros now, because bitmapSize and compression are known only after
    // the data is written.
    const uint64_t recordStart = writer.end;
    const uint32_t headBytes = recordHeadBytes(writer.layout);
    ReaderStatus status = appendZeros(writer, headBytes);
    if (status != kStatusOk) return status;
    const uint64_t dataStart = writer.end;

    // stride <= plainBytes <= 1 GiB, so the sizes below fit in size_t.
    const size_t bandRows = stride >= kBandBytes ? 1 : static_cast<size_t>(kBandBytes / stride);
    // One band plus kEncodeWindowMinimum, so that a band still fits behind what the encoder leaves
    // in the window.
    const size_t windowBytes = bandRows * static_cast<size_t>(stride) + kEncodeWindowMinimum;
    if (!holdAtLeast(writer.window, windowBytes)) return kStatusOutOfMemory;
    const RecordPass pass{writer, source, sourceContext, static_cast<size_t>(stride),
                          static_cast<uint32_t>(bitmap.height), bandRows};

    BitmapHeader h{};
    h.headerLength = static_cast<int32_t>(kBitmapHeaderBytes);
    h.width = bitmap.width;
    h.height = bitmap.height;
    h.twipsWidth = bitmap.twipsWidth;
    h.twipsHeight = bitmap.twipsHeight;
    h.bitsPerPixel = bitmap.bitsPerPixel;
    h.colourFlag = bitmap.colourFlag;
    h.paletteEntries = bitmap.paletteEntries;
    h.compression = 0;

    bool coded = false;
    // Coding is tried only when storeAs allows it and coding is not 0; Coded with coding 0 is
    // stored plain.
    if (storeAs != StoreAs::Plain && coding != 0) {
        RunLengthEncoder encoder;
        // The last argument lets the encoder give up; it is true only for CodedIfItPays.
        status = startRunLength(encoder, coding, plainBytes, storeAs == StoreAs::CodedIfItPays);
        if (status != kStatusOk) return status;
        if (!holdAtLeast(writer.coded, static_cast<size_t>(encodedCapacity(windowBytes)))) return kStatusOutOfMemory;
        status = writeCoded(pass, encoder);
        if (status != kStatusOk) return status;
        coded = encoder.paid;
        // Given up: the plain data goes over what was coded.
        if (!coded) writer.end = dataStart;
    }
    // The plain path serves both Plain records and records whose coding was given up, starting
    // over at the top row.
    if (!coded) {
        status = writePlain(pass);
        if (status != kStatusOk) return status;
    } else {
        h.compression = coding;
    }
    // After a give-up, end was reset to dataStart, so only the plain bytes are counted: 120 data
    // bytes give a bitmapSize of 160.
    const uint64_t dataBytes = writer.end - dataStart;
    h.bitmapSize = static_cast<int32_t>(kBitmapHeaderBytes + dataBytes);
    // The 0xFF padding follows the data but is not counted in bitmapSize.
    if (writer.layout == MbmLayout::RomImage) {
        static const uint8_t kPadding[3] = {0xFF, 0xFF, 0xFF};
        status = appendBytes(writer, kPadding, static_cast<size_t>(romPadding(dataBytes)));
        if (status != kStatusOk) return status;
    }
    // The buffer is sized for the larger ROM head; a file store writes only its first
    // kBitmapHeaderBytes.
    uint8_t head[kRomRecordBytes];
    recordHead(writer.layout, h, head);
    status = placeBytes(writer, recordStart, head, headBytes);
    if (status != kStatusOk) return status;
    // placeBytes kept every offset within kLargestBlock, so the record's start fits the 32-bit
    // table entry.
    writeLe32(writer.offsets.data() + 4 * size_t{writer.written}, static_cast<uint32_t>(recordStart));
    ++writer.written;
    if (stored != nullptr) *stored = h;
    return kStatusOk;
}

ReaderStatus finishMbmFile(MbmFileWriter& writer) {
    if (writer.written != writer.count || writer.sink == nullptr) return kStatusBadArgument;
    const size_t offsetBytes = size_t{writer.count} * 4;
    ReaderStatus status;
    if (writer.layout == MbmLayout::FileStore) {
        // The directory starts where the last record ends, and its offset then goes over the zero
        // word at byte 16.
        const uint64_t directory = writer.end;
        uint8_t countWord[4];
        writeLe32(countWord, writer.count);
        status = appendBytes(writer, countWord, 4);
        if (status == kStatusOk) status = appendBytes(writer, writer.offsets.data(), offsetBytes);
        if (status == kStatusOk) status = placeWord(writer, 16, static_cast<uint32_t>(directory));
    } else {
        // In a ROM image the offsets go over the zero table reserved at byte 8, so end does not
        // move.
        status = placeBytes(writer, 8, writer.offsets.data(), offsetBytes);
    }
    if (status != kStatusOk) return status;
    // The empty call gives the sink the true length, so coded bytes left past the end of a plain
    // rewrite are dropped.
    return writer.sink(writer.context, writer.end, nullptr, 0) ? kStatusOk : kStatusCannotOpen;
}

}  // namespace plakt
