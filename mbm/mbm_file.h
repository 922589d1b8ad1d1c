// An MBM file open for the length of one operation: its bytes (a file or a
// span of memory), the fixed buffers of the read, and its validated header.
// One operation opens it once, however many bitmaps it reads.
#pragma once

#include <cstdint>
#include <optional>

#include "mbm/byte_source.h"
#include "mbm/container.h"
#include "mbm/reader_status.h"
#include "mbm/scanline_stream.h"
#include "mbm/source_reader.h"

namespace plakt {

class MbmFile {
public:
    MbmFile() = default;
    MbmFile(const MbmFile&) = delete;
    MbmFile& operator=(const MbmFile&) = delete;

    // kStatusCannotOpen when the file cannot be opened, kStatusOutOfMemory
    // when the read buffers cannot be had, else openContainer's status.
    ReaderStatus open(const char* path);
    // The same over bytes in memory, which must outlive the operation.
    ReaderStatus open(const ByteSource& source);
    // The file only, with its read buffers, for records at offsets the
    // caller knows: no header is read (the container stays empty, count 0).
    ReaderStatus openRecords(const char* path);

    SourceReader& reader() { return *reader_; }
    const Container& container() const { return container_; }
    const ByteSource& source() const { return source_; }
    uint8_t* window() { return buffers_.window(); }
    size_t windowCapacity() const { return ReadBuffers::kWindowBytes; }

private:
    ReaderStatus start();
    ReaderStatus startReader();

    FileSource file_;
    ByteSource source_;
    ReadBuffers buffers_;
    std::optional<SourceReader> reader_;
    Container container_;
};

}  // namespace plakt
