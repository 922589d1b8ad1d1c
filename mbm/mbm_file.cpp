/*
 * Each way in points source_ at a file or at caller bytes; startReader then allocates the fixed
 * buffers and builds the reader over them, and start adds openContainer's header check, which
 * openRecords skips.
 */
#include "mbm/mbm_file.h"

namespace plakt {

ReaderStatus MbmFile::open(const char* path) {
    if (!file_.open(path)) return kStatusCannotOpen;
    source_ = file_.source();
    return start();
}

ReaderStatus MbmFile::open(const ByteSource& source) {
    source_ = source;
    return start();
}

ReaderStatus MbmFile::openRecords(const char* path) {
    if (!file_.open(path)) return kStatusCannotOpen;
    source_ = file_.source();
    return startReader();
}

ReaderStatus MbmFile::startReader() {
    if (!buffers_.allocate()) return kStatusOutOfMemory;
    // reader_ exists only after this line runs, so reader() is usable only after an open that
    // returned kStatusOk.
    reader_.emplace(source_, buffers_.input(), ReadBuffers::kInputBytes);
    return kStatusOk;
}

ReaderStatus MbmFile::start() {
    const ReaderStatus status = startReader();
    return status != kStatusOk ? status : openContainer(*reader_, container_);
}

}  // namespace plakt
