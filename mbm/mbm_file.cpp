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

ReaderStatus MbmFile::start() {
    if (!buffers_.allocate()) return kStatusOutOfMemory;
    reader_.emplace(source_, buffers_.input(), ReadBuffers::kInputBytes);
    return openContainer(*reader_, container_);
}

}  // namespace plakt
