// Opening an archive and describing its members: everything a listing
// needs, from the directory and each record's header.

#include "mbm/run_length.h"
#include "mbm/scanline_stream.h"
#include "plakt/archive_state.h"

namespace plakt {

namespace {

// Depths 1 and 2 are always grey. Depths 4 and 8 are colour only with flag 1. Depths 12 to 32 are
// always colour. Any other depth, zero and negative included, is Unknown.
Palette paletteOf(int32_t depth, int32_t colourFlag) {
    switch (depth) {
        case 1: case 2: return Palette::Grey;
        case 4: case 8: return colourFlag == 1 ? Palette::Colour : Palette::Grey;
        case 12: case 16: case 24: case 32: return Palette::Colour;
        default: return Palette::Unknown;
    }
}

// 32-bit bitmaps mark their fourth byte as alpha with colour value 2
// (straight) or 3 (premultiplied); coding 6 stores alpha whatever the flag.
AlphaKind alphaOf(const BitmapHeader& h) {
    if (h.bitsPerPixel != 32) return AlphaKind::None;
    // The flag is tested before the coding, so a coding-6 bitmap with flag 3 counts as
    // premultiplied, not straight.
    if (h.colourFlag == 3) return AlphaKind::Premultiplied;
    if (h.colourFlag == 2 || h.compression == kCodingThirtyTwoBitWithAlpha) return AlphaKind::Straight;
    return AlphaKind::None;
}

}  // namespace

void fillFacts(const BitmapRecord& record, MemberFacts& facts) {
    const BitmapHeader& h = record.header;
    facts.width = h.width;
    facts.height = h.height;
    facts.depth = h.bitsPerPixel;
    facts.colourFlag = h.colourFlag;
    facts.palette = paletteOf(h.bitsPerPixel, h.colourFlag);
    facts.coding = h.compression;
    facts.alpha = alphaOf(h);
    facts.twipsWidth = h.twipsWidth;
    facts.twipsHeight = h.twipsHeight;
    facts.storedSize = static_cast<uint32_t>(h.bitmapSize);
    facts.dataLength = record.dataLength;
    facts.dataOffset = record.dataOffset;
    // imageSize is kept even when the image cannot fit, so the listing can still show it.
    facts.imageSize = bmpImageSize(h.width, h.height);
    uint32_t size = 0;
    // Both tests must pass: the size must be computable without overflow and must not exceed
    // kLargestBlock.
    facts.imageFits = bmpImageSizeFits(h.width, h.height, size) && size <= kLargestBlock;
    const int64_t plain = plainImageBytes(h);
    // Only plain data can be short. For example, rows needing 1200 bytes over a dataLength of 1000
    // set it. A plain count of 0 or less never does, and that test also keeps the unsigned cast
    // from wrapping.
    facts.dataShort = h.compression == 0 && plain > 0 && static_cast<uint64_t>(plain) > record.dataLength;
}

namespace {

// Memory wins when it is given. On any failed open the half-built archive is destroyed and the
// pointer nulled, so a caller holds an archive only on kStatusOk.
Status openWith(Archive*& archive, const char* path, const ByteSource* memory) {
    archive = createObject<Archive>();
    if (archive == nullptr) return kStatusOutOfMemory;
    const Status status = memory != nullptr ? archive->file.open(*memory) : archive->file.open(path);
    if (status != kStatusOk) {
        destroyObject(archive);
        archive = nullptr;
    }
    return status;
}

}  // namespace

// Every status not listed here is false: kStatusOk, out of memory, cannot open, read failed, file
// changed and bad argument.
bool isDamage(Status status) {
    switch (status) {
        case kStatusNotMbm:
        case kStatusOtherEpocFile:
        case kStatusBadIndex:
        case kStatusBadCompression:
        case kStatusBadCodedData:
        case kStatusCutShort:
        case kStatusDamagedHeader:
        case kStatusTooLarge:
            return true;
        default:
            return false;
    }
}

Status openArchive(const char* path, Archive*& archive) {
    if (path == nullptr) {
        archive = nullptr;
        return kStatusBadArgument;
    }
    return openWith(archive, path, nullptr);
}

Status openArchiveInMemory(const uint8_t* bytes, size_t size, Archive*& archive) {
    const ByteSource memory = memorySource(bytes, size);
    return openWith(archive, nullptr, &memory);
}

// destroyObject returns at once on null, which is why closeArchive accepts null.
void closeArchive(Archive* archive) { destroyObject(archive); }

ArchiveFacts archiveFacts(const Archive& archive) {
    const Container& c = archive.file.container();
    ArchiveFacts facts;
    facts.layout = c.layout == MbmLayout::RomImage ? Layout::RomImage : Layout::FileStore;
    facts.count = c.count;
    facts.fileSize = archive.file.source().size;
    const int32_t inFile = entriesInSource(c, facts.fileSize);
    // The directory's claim is capped by the entries the file can hold. A count of 500 with room
    // for 120 entries lists 120, and a count of 0 or less lists none.
    facts.listable = c.count < 1 ? 0 : (c.count < inFile ? c.count : inFile);
    return facts;
}

Status checkedRecordAt(Archive& archive, int64_t recordOffset, int32_t index, MemberFacts& facts,
                       BitmapRecord& record, uint64_t& decodedBytes) {
    // All outputs are reset first, so every return below leaves them defined.
    facts = MemberFacts{};
    facts.index = index;
    record = BitmapRecord{};
    decodedBytes = 0;
    MbmFile& file = archive.file;
    const Status status = readRecord(file.reader(), file.container().layout, recordOffset, record);
    if (status != kStatusOk) {
        // A record whose header arrived is still described.
        if (record.headerRead) fillFacts(record, facts);
        return status;
    }
    fillFacts(record, facts);
    facts.recordRead = true;
    // Plain data needs nothing more here, and decodedBytes stays 0.
    if (record.header.compression == 0) return kStatusOk;
    // checkCodedSize also yields decodedBytes, which checkCodedData later walks toward.
    return checkCodedSize(record.header, record.dataLength, decodedBytes);
}

Status findCheckedRecord(Archive& archive, int32_t index, MemberFacts& facts, BitmapRecord& record,
                         uint64_t& decodedBytes) {
    MbmFile& file = archive.file;
    int64_t recordOffset = 0;
    const Status status = readRecordOffset(file.reader(), file.container(), index, recordOffset);
    // checkedRecordAt is never reached on this path, so its resets are repeated here.
    if (status != kStatusOk) {
        facts = MemberFacts{};
        facts.index = index;
        record = BitmapRecord{};
        decodedBytes = 0;
        return status;
    }
    return checkedRecordAt(archive, recordOffset, index, facts, record, decodedBytes);
}

Status describeMember(Archive& archive, int32_t index, MemberFacts& facts) {
    BitmapRecord record;
    uint64_t decodedBytes = 0;
    // The record and decoded size are dropped; only the facts and status reach the caller.
    return findCheckedRecord(archive, index, facts, record, decodedBytes);
}

Status checkMember(Archive& archive, int32_t index, MemberFacts* facts) {
    MemberFacts described;
    BitmapRecord record;
    uint64_t decodedBytes = 0;
    // When the caller passes no facts, a local MemberFacts receives them.
    const Status status = findCheckedRecord(archive, index, facts != nullptr ? *facts : described, record, decodedBytes);
    // The data walk runs only for coded records whose header checks passed.
    if (status != kStatusOk || record.header.compression == 0) return status;
    return checkCodedData(archive.file.reader(), record, decodedBytes);
}

Status openRecordArchive(const char* path, Archive*& archive) {
    // The pointer is nulled before any check, so every failure leaves it null.
    archive = nullptr;
    if (path == nullptr) return kStatusBadArgument;
    archive = createObject<Archive>();
    if (archive == nullptr) return kStatusOutOfMemory;
    // openRecords reads no MBM header, so such an archive has no directory.
    const Status status = archive->file.openRecords(path);
    if (status != kStatusOk) {
        destroyObject(archive);
        archive = nullptr;
    }
    return status;
}

Status describeRecordAt(Archive& archive, int64_t recordOffset, MemberFacts& facts) {
    BitmapRecord record;
    uint64_t decodedBytes = 0;
    // Index -1 marks facts found by offset rather than through the directory.
    return checkedRecordAt(archive, recordOffset, -1, facts, record, decodedBytes);
}

Status checkRecordAt(Archive& archive, int64_t recordOffset, MemberFacts* facts) {
    MemberFacts described;
    BitmapRecord record;
    uint64_t decodedBytes = 0;
    const Status status =
        checkedRecordAt(archive, recordOffset, -1, facts != nullptr ? *facts : described, record, decodedBytes);
    if (status != kStatusOk || record.header.compression == 0) return status;
    // As in checkMember: plain data or an earlier failure ends here without reading pixel data.
    return checkCodedData(archive.file.reader(), record, decodedBytes);
}

const char* paletteName(Palette palette) {
    switch (palette) {
        case Palette::Grey: return "grey";
        case Palette::Colour: return "colour";
        // Unknown and any value outside the enum both give "unknown".
        default: return "unknown";
    }
}

const char* alphaName(AlphaKind alpha) {
    switch (alpha) {
        case AlphaKind::Straight: return "alpha";
        case AlphaKind::Premultiplied: return "premultiplied";
        // None and any value outside the enum both give "none".
        default: return "none";
    }
}

uint64_t rowBytes(int32_t width, RowFormat format) {
    if (width < 0) return 0;
    switch (format) {
        case RowFormat::BmpBgr: return rowLayoutBytes(static_cast<uint64_t>(width), RowLayout::BmpBgr);
        case RowFormat::Rgb: return rowLayoutBytes(static_cast<uint64_t>(width), RowLayout::Rgb);
        case RowFormat::Rgba: return rowLayoutBytes(static_cast<uint64_t>(width), RowLayout::Rgba);
        case RowFormat::Grey: return rowLayoutBytes(static_cast<uint64_t>(width), RowLayout::Grey);
    }
    // Reached only for a value outside the four formats, which gives a zero-byte row.
    return 0;
}

void bmpHeaders(const MemberFacts& facts, uint8_t headers[54]) {
    ImageShape shape;
    shape.width = static_cast<uint32_t>(facts.width);
    shape.height = static_cast<uint32_t>(facts.height);
    // imageSize is taken as fillFacts computed it, so the headers agree with the size the listing
    // shows.
    shape.imageBytes = facts.imageSize;
    writeBmpHeaders(headers, shape);
}

}  // namespace plakt
