/*
 * Writes a bitmap's pixel data into a BMP image block along one of three paths, chosen by the
 * record's compression. Plain data is streamed as scanlines. Coded units are written directly when
 * they are whole pixels and decode to exactly stride × height bytes. Any other coded data is
 * decoded through the file's window into the same scanline sink. One BmpRowWriter takes all of it.
 */
#include "plugin/member_image.h"

#include "image/coded_rows.h"

namespace plakt {

namespace {

// This adapter lets the scanline sink feed the writer that is passed in as its context.
void writeRows(void* context, const uint8_t* bytes, size_t count) {
    writeScanlineBytes(*static_cast<BmpRowWriter*>(context), bytes, count);
}

struct CodedRows {
    BmpRowWriter* writer;
    int32_t coding;
};

UnitsStop writeUnits(void* context, CodedTally& units) {
    const CodedRows& rows = *static_cast<const CodedRows*>(context);
    return writeCodedUnits(*rows.writer, rows.coding, units);
}

}  // namespace

ReaderStatus writeMemberImage(MbmFile& file, const BitmapRecord& record, uint64_t decodedBytes,
                              const ImageShape& shape, uint8_t* image) {
    BmpRowWriter writer;
    startBmpImage(writer, shape, image);
    ReaderStatus status = kStatusOk;
    // Rows without pixel bytes need nothing from the file.
    if (shape.outputRowBytes != 0 && shape.stride != 0) {
        ScanlineSink sink;
        sink.take = writeRows;
        sink.context = &writer;
        sink.granule = scanlineGranule(shape.bitsPerPixel);
        const int32_t coding = record.header.compression;
        if (coding == 0) {
            // Plain data must supply exactly stride × height bytes, one full stride for each row.
            status = streamPlainData(file.reader(), record, shape.stride * shape.height, sink);
        } else if (unitsArePixels(shape, coding) && decodedBytes == shape.stride * shape.height) {
            // Units that are whole pixels go straight into the rows.
            CodedRows rows{&writer, coding};
            CodedUnitsTaker taker;
            taker.take = writeUnits;
            taker.context = &rows;
            status = walkCodedData(file.reader(), record, decodedBytes, taker);
        } else {
            // Every other coded case uses the file's window buffer as decoding space before the
            // rows reach the sink.
            status = decodeCodedData(file.reader(), record, decodedBytes, file.window(), file.windowCapacity(),
                                     sink);
        }
    }
    // The image is finished even after a failed status or when no data was read, and the status is
    // passed back unchanged.
    finishBmpImage(writer);
    return status;
}

}  // namespace plakt
