#include "mbm/epoc_store.h"

#include "mbm/container.h"
#include "mbm/little_endian.h"

namespace plakt {

bool readStoreUids(SourceReader& reader, int64_t offset, StoreUids& uids) {
    uint8_t bytes[kStoreHeaderBytes];
    reader.seekTo(offset);
    if (!reader.readExact(bytes, sizeof bytes)) return false;
    uids.uid1 = readLe32(bytes);
    uids.uid2 = readLe32(bytes + 4);
    uids.uid3 = readLe32(bytes + 8);
    uids.checksum = readLe32(bytes + 12);
    uids.checksumHolds = uids.checksum == uidChecksum(uids.uid1, uids.uid2, uids.uid3);
    return true;
}

bool StreamCursor::read(uint8_t* bytes, size_t count) {
    if (!ok_) return false;
    // Longer reads than the reader's buffer go in pieces.
    while (count > 0) {
        const size_t piece = count < 4096 ? count : 4096;
        reader_.seekTo(position_);
        if (!reader_.readExact(bytes, piece)) {
            ok_ = false;
            return false;
        }
        position_ += static_cast<int64_t>(piece);
        bytes += piece;
        count -= piece;
    }
    return true;
}

uint8_t StreamCursor::u8() {
    uint8_t b[1] = {0};
    return read(b, 1) ? b[0] : 0;
}

uint16_t StreamCursor::u16() {
    uint8_t b[2];
    return read(b, 2) ? readLe16(b) : 0;
}

uint32_t StreamCursor::u32() {
    uint8_t b[4];
    return read(b, 4) ? readLe32(b) : 0;
}

void StreamCursor::skip(uint64_t count) {
    if (!ok_) return;
    reader_.seekTo(position_);
    if (reader_.remaining() < count) {
        ok_ = false;
        return;
    }
    position_ += static_cast<int64_t>(count);
}

uint32_t StreamCursor::cardinality() {
    const uint8_t first = u8();
    if ((first & 1) == 0) return first >> 1;
    uint8_t rest[3] = {0, 0, 0};
    if ((first & 2) == 0) {
        if (!read(rest, 1)) return 0;
        return static_cast<uint32_t>((first | rest[0] << 8) >> 2);
    }
    if ((first & 4) == 0) {
        if (!read(rest, 3)) return 0;
        return (first | uint32_t{rest[0]} << 8 | uint32_t{rest[1]} << 16 | uint32_t{rest[2]} << 24) >> 3;
    }
    ok_ = false;
    return 0;
}

namespace {

// Appends `code` as UTF-8 when it fits whole before the terminating NUL.
void appendUtf8(uint32_t code, char* text, size_t capacity, size_t& length) {
    char bytes[4];
    size_t n = 0;
    if (code < 0x80) {
        bytes[n++] = static_cast<char>(code);
    } else if (code < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | code >> 6);
        bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;  // a lone surrogate half
        bytes[n++] = static_cast<char>(0xE0 | code >> 12);
        bytes[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    if (length + n >= capacity) return;
    for (size_t i = 0; i < n; ++i) text[length++] = bytes[i];
    text[length] = '\0';
}

bool printable(uint32_t code) { return code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0); }

// The longest descriptor kept whole: a caption holds at most 256 characters.
constexpr size_t kLongestDescriptor = 1024;

}  // namespace

bool readDescriptor(StreamCursor& cursor, char* text, size_t capacity) {
    size_t length = 0;
    if (capacity > 0) text[0] = '\0';
    const uint32_t header = cursor.cardinality();
    if (!cursor.ok()) return false;
    const uint32_t characters = header >> 1;
    const bool narrow = (header & 1) != 0;
    uint8_t bytes[2 * kLongestDescriptor];
    if (narrow) {
        const size_t kept = characters < kLongestDescriptor ? characters : kLongestDescriptor;
        if (!cursor.read(bytes, kept)) return false;
        cursor.skip(characters - kept);
        for (size_t i = 0; i < kept; ++i) appendUtf8(bytes[i], text, capacity, length);
        return cursor.ok();
    }
    const size_t kept = characters < kLongestDescriptor ? characters : kLongestDescriptor;
    // Raw UTF-16 when all 2n bytes are there and read as printable
    // characters, unless every one of them is two printable ASCII bytes: that
    // is compressed ASCII text read in pairs (as "WO" read as U+4F57).
    StreamCursor raw = cursor;
    bool rawForm = raw.read(bytes, 2 * kept);
    bool asciiPairs = true;
    for (size_t i = 0; rawForm && i < kept; ++i) {
        rawForm = printable(readLe16(bytes + 2 * i));
        asciiPairs = asciiPairs && bytes[2 * i] >= 0x20 && bytes[2 * i] < 0x7F && bytes[2 * i + 1] >= 0x20 &&
                     bytes[2 * i + 1] < 0x7F;
    }
    if (kept > 0 && asciiPairs) rawForm = false;
    if (rawForm) {
        raw.skip(2 * static_cast<uint64_t>(characters - kept));
        if (raw.ok()) {
            for (size_t i = 0; i < kept; ++i) appendUtf8(readLe16(bytes + 2 * i), text, capacity, length);
            cursor.skip(2 * static_cast<uint64_t>(characters));
            return cursor.ok();
        }
    }
    // The compressed form: in its starting single-byte mode, bytes from 0x20
    // (and tab, line feed, carriage return) are Latin-1 characters; tags
    // (0x01 to 0x1F) switch windows or modes, which names do not use.
    length = 0;
    if (capacity > 0) text[0] = '\0';
    for (uint32_t i = 0; i < characters; ++i) {
        const uint8_t byte = cursor.u8();
        if (!cursor.ok()) return false;
        const bool plain = byte >= 0x20 || byte == 0x09 || byte == 0x0A || byte == 0x0D;
        if (length + 4 < capacity) appendUtf8(plain ? byte : '?', text, capacity, length);
        if (!plain) {
            // Past a tag the byte count no longer follows the characters:
            // what is left of the descriptor is not decoded.
            return true;
        }
    }
    return true;
}

bool readStreamDictionary(SourceReader& reader, int64_t offset, DictionaryEntry* entries, size_t capacity,
                          uint32_t& count) {
    StreamCursor cursor(reader, offset);
    const uint32_t total = cursor.cardinality();
    count = 0;
    for (; count < total && count < capacity && cursor.ok(); ++count) {
        entries[count].uid = cursor.u32();
        entries[count].streamId = cursor.u32();
    }
    // Entries past `capacity` are not kept, but must lie in the file.
    cursor.skip(8 * static_cast<uint64_t>(total - count));
    return cursor.ok();
}

bool findStream(const DictionaryEntry* entries, uint32_t count, uint32_t uid, uint32_t& streamId) {
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].uid == uid) {
            streamId = entries[i].streamId;
            return true;
        }
    }
    return false;
}

}  // namespace plakt
