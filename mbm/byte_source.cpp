/*
 * Performs positional reads from either a span of memory or a raw file, both bounded by the size
 * recorded when the source was set up. readSource clamps each request to that size and to
 * largestRead. It then copies from memory directly or calls rawReadAt in pieces, and adds what
 * arrived to bytesDelivered. FileSource owns the raw file for one operation and closes it in its
 * destructor.
 */
#include "mbm/byte_source.h"

#include <cstring>

namespace plakt {

ByteSource memorySource(const uint8_t* bytes, size_t size) {
    ByteSource source;
    source.memory = bytes;
    // A null span becomes an empty source, so every read of it returns 0.
    source.size = bytes == nullptr ? 0 : size;
    return source;
}

size_t readSource(const ByteSource& source, uint64_t offset, uint8_t* destination, size_t length) {
    // Reading at or past the recorded size delivers nothing, even if the file has grown since.
    if (offset >= source.size) return 0;
    uint64_t wanted = source.size - offset;
    if (wanted > length) wanted = length;
    if (source.largestRead != 0 && wanted > source.largestRead) wanted = source.largestRead;
    if (source.memory != nullptr) {
        std::memcpy(destination, source.memory + offset, static_cast<size_t>(wanted));
        if (source.bytesDelivered != nullptr) *source.bytesDelivered += wanted;
        return static_cast<size_t>(wanted);
    }
    if (source.file == kNoRawFile) return 0;
    size_t total = 0;
    // The platform reads at most 32 bits' worth at once.
    while (total < wanted) {
        const uint64_t left = wanted - total;
        const uint32_t piece = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
        const uint32_t got = rawReadAt(source.file, offset + total, destination + total, piece);
        total += got;
        // A short piece ends the loop, and the caller sees the short total.
        if (got < piece) break;
    }
    if (source.bytesDelivered != nullptr) *source.bytesDelivered += total;
    return total;
}

bool sourceSizeUnchanged(const ByteSource& source) {
    if (source.file == kNoRawFile) return true;
    uint64_t now = 0;
    // A failed size query counts as a change.
    return rawSize(source.file, now) && now == source.size;
}

FileSource::~FileSource() {
    if (source_.file != kNoRawFile) rawClose(source_.file);
}

bool FileSource::open(const char* path) {
    // A second open of the same FileSource is refused, so the first handle is never lost.
    if (source_.file != kNoRawFile || path == nullptr) return false;
    uint64_t size = 0;
    RawFile file = kNoRawFile;
    if (!rawOpen(path, file, size)) return false;
    source_.file = file;
    source_.size = size;
    return true;
}

}  // namespace plakt
