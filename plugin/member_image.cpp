#include "plugin/member_image.h"

namespace plakt {

namespace {

void writeRows(void* context, const uint8_t* bytes, size_t count) {
    writeScanlineBytes(*static_cast<BmpRowWriter*>(context), bytes, count);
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
        if (record.header.compression == 0) {
            status = streamPlainData(file.reader(), record, shape.stride * shape.height, sink);
        } else {
            status = decodeCodedData(file.reader(), record, decodedBytes, file.window(), file.windowCapacity(),
                                     sink);
        }
    }
    finishBmpImage(writer);
    return status;
}

}  // namespace plakt
