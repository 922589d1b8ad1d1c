// The EPOC store beneath MBM, AIF and application documents: the 16-byte
// UID header with its checksum, the direct file store (a root stream id at
// offset 16, every stream id the offset of the stream's first byte), and the
// encodings streams are built from: cardinalities (counts and lengths),
// descriptors (strings) and stream dictionaries.
//
// A store can lie inside another file (a picture inside a Word document, an
// MBM inside an AIF): its stream ids then count from its own first byte, the
// `base` below. Every offset is 64-bit; every read is bounded by the source.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/reader_status.h"
#include "mbm/source_reader.h"

namespace plakt {

inline constexpr uint32_t kDirectFileStoreUid = 0x10000037;
inline constexpr uint32_t kPermanentFileStoreUid = 0x10000050;
inline constexpr uint32_t kStoreHeaderBytes = 16;

struct StoreUids {
    uint32_t uid1 = 0;
    uint32_t uid2 = 0;
    uint32_t uid3 = 0;
    uint32_t checksum = 0;
    bool checksumHolds = false;  // the fourth word is the checksum of the three
};

// The 16 bytes at `offset`; false when fewer are there.
bool readStoreUids(SourceReader& reader, int64_t offset, StoreUids& uids);

// Reads the parts of one stream in order from an absolute offset. The first
// read that comes up short, or a value the encoding does not allow, turns
// `ok` false, and every read after it gives 0.
class StreamCursor {
public:
    StreamCursor(SourceReader& reader, int64_t position) : reader_(reader), position_(position) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    // A count or length: one byte (value < 128), two (< 16384) or four.
    uint32_t cardinality();
    // Skips `count` bytes.
    void skip(uint64_t count);
    // Reads `count` bytes into `bytes`.
    bool read(uint8_t* bytes, size_t count);
    void fail() { ok_ = false; }

    bool ok() const { return ok_; }
    int64_t position() const { return position_; }

private:
    SourceReader& reader_;
    int64_t position_;
    bool ok_ = true;
};

// A descriptor (string) as UTF-8 in `text` (NUL-terminated, cut at
// `capacity` - 1 bytes on a character boundary). Narrow descriptors are
// Latin-1. Wide ones are stored either as raw UTF-16LE or, by Unicode
// releases, in the standard Unicode compression scheme, and the header does
// not say which: raw UTF-16 is taken when the bytes read as such (every
// character printable, and not every one made of two ASCII letters),
// otherwise the compressed form, of which the
// single-byte mode is decoded (ASCII, as application names and captions
// are) and anything else shown as '?'. False when the descriptor is cut
// short or its header is not a cardinality.
bool readDescriptor(StreamCursor& cursor, char* text, size_t capacity);

struct DictionaryEntry {
    uint32_t uid = 0;       // the stream's type
    uint32_t streamId = 0;  // its offset from the store's base
};

// A stream dictionary (a count, then pairs of type and stream id) at
// `offset`: the first `capacity` entries into `entries`, how many in
// `count`. False when it is cut short.
bool readStreamDictionary(SourceReader& reader, int64_t offset, DictionaryEntry* entries, size_t capacity,
                          uint32_t& count);

// The stream id of type `uid` in a dictionary, or false.
bool findStream(const DictionaryEntry* entries, uint32_t count, uint32_t uid, uint32_t& streamId);

}  // namespace plakt
