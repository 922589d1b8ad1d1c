// A bitmap's rows pulled a band at a time through one walk over its stored
// data. The walk is resumable at every row: plain data is read straight
// from the file; coded data either goes unit by unit into the rows (the
// codings whose units are pixels, into BMP rows) or is decoded into the
// archive's window and converted from there. A unit that a band ends inside
// is carried to the next band. Decoding, checking and converting are one
// pass: the pull that ends the bitmap finds whether the data ended exactly.
#include <cstring>

#include "mbm/run_length.h"
#include "mbm/scanline_stream.h"
#include "plakt/archive_state.h"

namespace plakt {

enum class WalkPath { NoBytes, Plain, Window, Units };

struct Rows {
    Archive* archive = nullptr;
    int32_t index = 0;
    int64_t recordOffset = -1;  // rows of a record found by offset (startRowsAt); else -1
    MemberFacts facts;
    BitmapRecord record;
    ImageShape shape;   // the whole image
    RowLayout layout = RowLayout::BmpBgr;
    bool alpha = false;
    bool premultiplied = false;
    WalkPath path = WalkPath::Plain;
    int32_t coding = 0;
    uint64_t decodedBytes = 0;
    uint32_t rowsDone = 0;
    Status status = kStatusOk;
    uint64_t position = 0;  // the walk's next stored byte in the file
    uint64_t end = 0;       // the end of the stored bytes the walk reads
    // Coded data.
    uint64_t owed = 0;      // decoded bytes still owed
    bool decoded = false;   // the window path decoded everything and found the data exact
    size_t pendingStart = 0;
    size_t pendingEnd = 0;  // decoded bytes in the window not yet handed out
    UnitCarry carry;
};

namespace {

RowLayout layoutOf(RowFormat format) {
    switch (format) {
        case RowFormat::Rgb: return RowLayout::Rgb;
        case RowFormat::Rgba: return RowLayout::Rgba;
        case RowFormat::Grey: return RowLayout::Grey;
        default: return RowLayout::BmpBgr;
    }
}

bool knownFormat(RowFormat format) {
    return format == RowFormat::BmpBgr || format == RowFormat::Rgb || format == RowFormat::Rgba ||
           format == RowFormat::Grey;
}

// The writer of a band of `count` rows at `destination`.
void startBand(const Rows& rows, BmpRowWriter& writer, uint32_t count, uint8_t* destination) {
    ImageShape band = rows.shape;
    band.height = count;
    startRowWriter(writer, band, rows.layout, destination);
    writer.alpha = rows.alpha;
    writer.premultiplied = rows.premultiplied;
}

// Bytes of stored rows the band still takes.
uint64_t bandLeft(const BmpRowWriter& writer) {
    return (writer.shape.height - writer.row) * writer.shape.stride - writer.inRow;
}

// Plain data: straight from the reader's buffer, whole granules but for
// the last piece of the data; rows past the data's end come out black.
Status pullPlain(Rows& rows, BmpRowWriter& writer) {
    SourceReader& reader = rows.archive->file.reader();
    const size_t granule = scanlineGranule(rows.shape.bitsPerPixel);
    while (writer.row < writer.shape.height && rows.position < rows.end) {
        const uint64_t dataLeft = rows.end - rows.position;
        const uint64_t band = bandLeft(writer);
        uint64_t want = dataLeft < band ? dataLeft : band;
        if (want > ReadBuffers::kInputBytes) want = ReadBuffers::kInputBytes;
        size_t buffered = reader.fill(static_cast<size_t>(want), rows.end);
        if (buffered < want) return reader.refusedReadStatus();
        if (buffered > want) buffered = static_cast<size_t>(want);
        const size_t whole = buffered == dataLeft || buffered == band ? buffered : buffered - buffered % granule;
        writeScanlineBytes(writer, reader.data(), whole);
        reader.consume(whole);
        rows.position += whole;
    }
    if (writer.row < writer.shape.height) finishBmpImage(writer);
    return kStatusOk;
}

// Coded units straight into BMP rows, a band at a time: the walk owes no
// more than the band holds, and a unit the band ends inside is carried.
Status pullUnits(Rows& rows, BmpRowWriter& writer) {
    SourceReader& reader = rows.archive->file.reader();
    CodedTally tally;
    while (writer.row < writer.shape.height) {
        if (rows.carry.count > 0) {
            writeCarriedUnits(writer, rows.coding, rows.carry);
            continue;
        }
        size_t buffered = 0;
        if (!bufferUnits(reader, rows.end, buffered, tally.inputEnds)) return reader.refusedReadStatus();
        tally.in = reader.data();
        tally.inEnd = tally.in + buffered;
        const uint64_t band = bandLeft(writer);
        const uint64_t owedBefore = rows.owed;
        const uint64_t limit = owedBefore < band ? owedBefore : band;
        tally.outputLeft = limit;
        UnitsStop stop = writeCodedUnits(writer, rows.coding, tally);
        rows.owed = owedBefore - (limit - tally.outputLeft);
        if (stop == UnitsStop::Crossed && limit < owedBefore) {
            // The next unit may cross only the band's end: placed as far as
            // the band goes, the rest carried.
            tally.outputLeft = rows.owed;
            stop = writeUnitAcrossRows(writer, rows.coding, tally, rows.carry);
            rows.owed = tally.outputLeft;
        }
        reader.consume(static_cast<size_t>(tally.in - reader.data()));
        rows.position = reader.position();
        if (stop == UnitsStop::NeedInput || stop == UnitsStop::NeedRoom) continue;
        if (stop == UnitsStop::Finished && writer.row == writer.shape.height) continue;  // the band is full
        return kStatusBadCodedData;
    }
    return kStatusOk;
}

// Decodes more of the coded data into the window after what is pending
// there: until the window is full or the data ends (checked for ending
// exactly with the image).
Status decodeMore(Rows& rows) {
    MbmFile& file = rows.archive->file;
    SourceReader& reader = file.reader();
    uint8_t* window = file.window();
    const size_t pending = rows.pendingEnd - rows.pendingStart;
    std::memmove(window, window + rows.pendingStart, pending);
    rows.pendingStart = 0;
    CodedCursor cursor;
    cursor.out = window + pending;
    cursor.outEnd = window + file.windowCapacity();
    cursor.outputLeft = rows.owed;
    for (;;) {
        size_t buffered = 0;
        if (!bufferUnits(reader, rows.end, buffered, cursor.inputEnds)) return reader.refusedReadStatus();
        cursor.in = reader.data();
        cursor.inEnd = cursor.in + buffered;
        const UnitsStop stop = decodeUnits(rows.coding, cursor);
        reader.consume(static_cast<size_t>(cursor.in - reader.data()));
        if (stop == UnitsStop::NeedInput) continue;
        rows.owed = cursor.outputLeft;
        rows.position = reader.position();
        rows.pendingEnd = static_cast<size_t>(cursor.out - window);
        if (stop == UnitsStop::NeedRoom) return kStatusOk;
        if (!(stop == UnitsStop::Finished && cursor.outputLeft == 0 && reader.position() == rows.end))
            return kStatusBadCodedData;
        // An odd last byte of the word codings lies outside what units fill.
        if (decodedOutputExtent(rows.coding, rows.decodedBytes) != rows.decodedBytes) window[rows.pendingEnd++] = 0xFF;
        rows.decoded = true;
        return kStatusOk;
    }
}

// Coded data through the window: decoded bytes handed out up to the band's
// end, whole granules but for the data's last piece.
Status pullWindow(Rows& rows, BmpRowWriter& writer) {
    const size_t granule = scanlineGranule(rows.shape.bitsPerPixel);
    const uint8_t* window = rows.archive->file.window();
    while (writer.row < writer.shape.height) {
        const size_t pending = rows.pendingEnd - rows.pendingStart;
        const uint64_t band = bandLeft(writer);
        size_t give = pending < band ? pending : static_cast<size_t>(band);
        if (!rows.decoded && give == pending) give -= give % granule;
        if (give > 0) {
            writeScanlineBytes(writer, window + rows.pendingStart, give);
            rows.pendingStart += give;
            continue;
        }
        if (rows.decoded) {
            finishBmpImage(writer);  // cannot happen for data that ended exactly; keeps every row complete
            break;
        }
        const Status status = decodeMore(rows);
        if (status != kStatusOk) return status;
    }
    return kStatusOk;
}

// After the last row: coded data ends exactly there, and the file is as it
// was when the rows started.
Status finishRows(Rows& rows) {
    MbmFile& file = rows.archive->file;
    SourceReader& reader = file.reader();
    if (rows.path == WalkPath::NoBytes && rows.coding != 0) {
        const Status status = checkCodedData(reader, rows.record, rows.decodedBytes);
        if (status != kStatusOk) return status;
    } else if (rows.path == WalkPath::Window && !rows.decoded) {
        reader.seekTo(static_cast<int64_t>(rows.position));
        const Status status = decodeMore(rows);
        if (status != kStatusOk) return status;
        if (!rows.decoded || rows.pendingEnd != rows.pendingStart) return kStatusBadCodedData;
    } else if (rows.path == WalkPath::Units && (rows.owed != 0 || rows.position != rows.end || rows.carry.count != 0)) {
        return kStatusBadCodedData;
    }
    if (!sourceSizeUnchanged(file.source())) return kStatusFileChanged;
    BitmapRecord now;
    const Status found = rows.recordOffset >= 0 ? readRecord(reader, file.container().layout, rows.recordOffset, now)
                                                : findRecord(reader, file.container(), rows.index, now);
    if (found != kStatusOk) return kStatusFileChanged;
    const bool same = std::memcmp(&now.header, &rows.record.header, sizeof now.header) == 0 &&
                      now.dataOffset == rows.record.dataOffset && now.dataLength == rows.record.dataLength;
    return same ? kStatusOk : kStatusFileChanged;
}

// Starts the rows of bitmap `index`, or with `recordOffset` not negative of
// the record there.
Status startRowsOf(Archive& archive, int32_t index, int64_t recordOffset, RowFormat format, Rows*& rows) {
    rows = nullptr;
    if (!knownFormat(format)) return kStatusBadArgument;
    MemberFacts facts;
    BitmapRecord record;
    uint64_t decodedBytes = 0;
    archive.file.reader().dropBuffer();
    const Status status = recordOffset >= 0
                              ? checkedRecordAt(archive, recordOffset, index, facts, record, decodedBytes)
                              : findCheckedRecord(archive, index, facts, record, decodedBytes);
    if (status != kStatusOk) return status;
    ImageShape shape;
    if (!shapeImage(record.header, shape)) return kStatusTooLarge;
    Rows* r = createObject<Rows>();
    if (r == nullptr) return kStatusOutOfMemory;
    r->archive = &archive;
    r->index = index;
    r->recordOffset = recordOffset;
    r->facts = facts;
    r->record = record;
    r->shape = shape;
    r->layout = layoutOf(format);
    r->alpha = facts.alpha != AlphaKind::None;
    r->premultiplied = facts.alpha == AlphaKind::Premultiplied;
    r->coding = record.header.compression;
    r->decodedBytes = decodedBytes;
    r->position = record.dataOffset;
    if (shape.outputRowBytes == 0 || shape.stride == 0) {
        // Rows without pixel bytes need nothing from the file while they are
        // pulled; coded data is still walked at the end.
        r->path = WalkPath::NoBytes;
    } else if (r->coding == 0) {
        r->path = WalkPath::Plain;
        const uint64_t needed = shape.stride * shape.height;
        r->end = record.dataOffset + (needed < record.dataLength ? needed : record.dataLength);
    } else {
        r->end = codedDataEnd(record);
        r->owed = decodedOutputExtent(r->coding, decodedBytes);
        const bool units = r->layout == RowLayout::BmpBgr && unitsArePixels(shape, r->coding) &&
                           decodedBytes == shape.stride * shape.height;
        r->path = units ? WalkPath::Units : WalkPath::Window;
    }
    rows = r;
    return kStatusOk;
}

}  // namespace

Status startRows(Archive& archive, int32_t index, RowFormat format, Rows*& rows) {
    return startRowsOf(archive, index, -1, format, rows);
}

Status startRowsAt(Archive& archive, int64_t recordOffset, RowFormat format, Rows*& rows) {
    // A negative offset names no record: read as such, it fails as readRecord fails it.
    if (recordOffset < 0) {
        rows = nullptr;
        MemberFacts facts;
        return describeRecordAt(archive, recordOffset, facts);
    }
    return startRowsOf(archive, -1, recordOffset, format, rows);
}

Status readRows(Rows& rows, uint8_t* destination, uint32_t count, uint32_t& delivered) {
    delivered = 0;
    if (rows.status != kStatusOk) return rows.status;
    const uint32_t left = rowsLeft(rows);
    if (count > left) count = left;
    if (count == 0) return kStatusOk;
    if (destination == nullptr) return kStatusBadArgument;
    BmpRowWriter writer;
    startBand(rows, writer, count, destination);
    rows.archive->file.reader().seekTo(static_cast<int64_t>(rows.position));
    Status status = kStatusOk;
    switch (rows.path) {
        case WalkPath::NoBytes: finishBmpImage(writer); break;
        case WalkPath::Plain: status = pullPlain(rows, writer); break;
        case WalkPath::Units: status = pullUnits(rows, writer); break;
        case WalkPath::Window: status = pullWindow(rows, writer); break;
    }
    if (status == kStatusOk) {
        rows.rowsDone += count;
        delivered = count;
        if (rowsLeft(rows) == 0) status = finishRows(rows);
    }
    rows.status = status;
    return status;
}

uint32_t rowsLeft(const Rows& rows) {
    return rows.status != kStatusOk ? 0 : rows.shape.height - rows.rowsDone;
}

const MemberFacts& rowsFacts(const Rows& rows) { return rows.facts; }

void endRows(Rows* rows) { destroyObject(rows); }

}  // namespace plakt
