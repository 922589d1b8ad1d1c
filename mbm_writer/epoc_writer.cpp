/*
 * Builds byte images of EPOC store files for tests. Each image starts with the 16-byte UID header
 * from storeUids, then streams whose ids are byte offsets from the start of the image, then the
 * root stream. The root-id word is first written as zero and patched with set32 once every other
 * stream is appended, so the root always comes last. putCardinality and putDescriptor write counts
 * and text in the store's encoding, and bitmapRecord reuses encodeHeader from the MBM writer.
 * sketchStore is shared by standalone Sketch files and by documents that embed sketches as stores
 * of their own.
 */
#include "mbm_writer/epoc_writer.h"

namespace plakt::testing {

namespace {

// Low byte first; bits above 16 are dropped by the casts, so 0x12345 is written as 45 23.
void put16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that must already exist, so callers reserve the word with put32(out, 0)
// before patching it.
void set32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// CRC-16/CCITT, bit by bit (the reader uses its own).
uint32_t crc16(const uint8_t* bytes, size_t count) {
    // The register starts at zero, not 0xFFFF, and is kept to 16 bits by the mask on each step.
    uint32_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            // Input bits are taken most significant first; the polynomial is applied when the
            // register's top bit differs from the incoming bit.
            const bool top = ((crc >> 15) & 1) != ((bytes[i] >> bit) & 1);
            crc = (crc << 1) & 0xFFFF;
            if (top) crc ^= 0x1021;
        }
    }
    return crc;
}

// A count or length under 128: one byte, twice the value.
void putCardinality(Bytes& out, size_t n) {
    // The low bit tells the two forms apart: 5 gives the one byte 0x0A, while 200 gives 4*200+1 =
    // 801, stored as 21 03 with its low bits 01.
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(2 * n));
    } else {
        put16(out, static_cast<uint32_t>(4 * n + 1));
    }
}

void putDescriptor(Bytes& out, const std::string& text, bool wide) {
    // The length is shifted left one, with the low bit set for 8-bit text; "Paint.app" (9 bytes,
    // 8-bit) gives 19, written as the single byte 0x26.
    putCardinality(out, text.size() << 1 | (wide ? 0 : 1));
    for (const char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        // Each character gets a zero high byte, which yields UTF-16LE only for ASCII input.
        if (wide) out.push_back(0);
    }
}

// A sketch stream: the shown area, the stored bitmap's place, five zero
// words, the record, the magnification and four zero crop values.
Bytes sketchStream(const SketchSpec& s) {
    Bytes out;
    put16(out, s.canvasWidth);
    put16(out, s.canvasHeight);
    put16(out, s.left);
    put16(out, s.top);
    for (int i = 0; i < 5; ++i) put16(out, 0);
    // The bitmap's header and data are inlined into the sketch stream rather than stored as a
    // separate stream.
    append(out, bitmapRecord(s.bitmap));
    // The same value is written twice, once for each axis.
    put16(out, s.magnification);
    put16(out, s.magnification);
    for (int i = 0; i < 4; ++i) put32(out, 0);
    return out;
}

// A Sketch store: a file of its own (with UIDs), or one embedded in a
// document, whose stream ids count from its first byte.
Bytes sketchStore(const SketchSpec& s, bool withUids) {
    Bytes out;
    if (withUids) append(out, storeUids(0x10000037, 0x1000006D, 0x1000007D));
    // This is offset 0 for an embedded store and 16 after the UID header; stream ids below are
    // offsets within this buffer either way.
    const size_t rootAt = out.size();
    put32(out, 0);
    const size_t sketchAt = out.size();
    append(out, sketchStream(s));
    const size_t appIdAt = out.size();
    put32(out, 0x1000007D);
    putDescriptor(out, "Paint.app", false);
    // The root starts at the current end, right after the application-ID stream, so its id equals
    // the size at this point.
    set32(out, rootAt, static_cast<uint32_t>(out.size()));
    // The root dictionary holds two (UID, stream id) pairs, one pointing at the sketch stream and
    // one at the application-ID stream.
    putCardinality(out, 2);
    put32(out, 0x1000007D);
    put32(out, static_cast<uint32_t>(sketchAt));
    put32(out, 0x10000089);
    put32(out, static_cast<uint32_t>(appIdAt));
    return out;
}

}  // namespace

// The checksum splits the 12 UID bytes into even and odd positions and takes a CRC of each
// six-byte set. The odd-position CRC goes in the high half and the even-position CRC in the low
// half; checksumDelta is added afterwards, wrapping in 32 bits.
Bytes storeUids(uint32_t uid1, uint32_t uid2, uint32_t uid3, uint32_t checksumDelta) {
    Bytes out;
    put32(out, uid1);
    put32(out, uid2);
    put32(out, uid3);
    uint8_t even[6], odd[6];
    for (int i = 0; i < 6; ++i) {
        even[i] = out[2 * i];
        odd[i] = out[2 * i + 1];
    }
    put32(out, (crc16(even, 6) | crc16(odd, 6) << 16) + checksumDelta);
    return out;
}

Bytes bitmapRecord(const BitmapSpec& bitmap) {
    Bytes out = encodeHeader(bitmap);
    append(out, bitmap.data);
    return out;
}

Bytes writeAif(uint32_t appUid, const std::vector<AifCaption>& captions, const std::vector<AifIcon>& icons,
               bool unicode) {
    // storeUids yields exactly 16 bytes, which is why the root id is patched at offset 16 below.
    Bytes out = storeUids(0x10000037, unicode ? 0x10003A38 : 0x1000006A, appUid);
    put32(out, 0);  // the root stream id, set below
    std::vector<uint32_t> iconIds, captionIds;
    for (const AifIcon& icon : icons) {
        // Only the image record's offset is recorded; the mask record follows it directly.
        iconIds.push_back(static_cast<uint32_t>(out.size()));
        append(out, bitmapRecord(icon.image));
        append(out, bitmapRecord(icon.mask));
    }
    for (const AifCaption& caption : captions) {
        captionIds.push_back(static_cast<uint32_t>(out.size()));
        putDescriptor(out, caption.text, caption.wide);
    }
    // The root starts where the caption streams end.
    set32(out, 16, static_cast<uint32_t>(out.size()));
    // Caption table: a count, then a stream id and a 16-bit language for each caption, in input
    // order.
    putCardinality(out, captions.size());
    for (size_t i = 0; i < captions.size(); ++i) {
        put32(out, captionIds[i]);
        put16(out, captions[i].language);
    }
    putCardinality(out, icons.size());
    for (size_t i = 0; i < icons.size(); ++i) {
        put32(out, iconIds[i]);
        // put16 keeps only the low 16 bits of the icon image's width.
        put16(out, static_cast<uint32_t>(icons[i].image.width));
    }
    // The capability: version 1, embeddable, supports new files, not hidden.
    put32(out, 1);
    // These are the remaining three capability words, following the version word.
    put32(out, 1);
    put32(out, 1);
    put32(out, 0);
    return out;
}

Bytes writeAifVersion2(const Bytes& resource, const std::vector<AifIcon>& icons) {
    // UID2 and UID3 are zero here, and there is no root-id word; the resource length comes next.
    Bytes out = storeUids(0x101FB032, 0, 0);
    put32(out, static_cast<uint32_t>(resource.size()));
    append(out, resource);
    while (out.size() % 4 != 0) out.push_back(0);
    std::vector<BitmapSpec> bitmaps;
    for (const AifIcon& icon : icons) {
        bitmaps.push_back(icon.image);
        bitmaps.push_back(icon.mask);
    }
    // The offsets inside the appended MBM count from the MBM's own first byte, not from the start
    // of this file.
    append(out, writeFileStore(bitmaps));
    return out;
}

Bytes writeSketch(const SketchSpec& sketch) { return sketchStore(sketch, true); }

Bytes writeDocument(uint32_t appUid, const std::string& appName, const std::vector<SketchSpec>& sketches) {
    // writeDocument uses the same layout: UIDs, a root-id word patched at 16, an application-ID
    // stream, the embedded stores, and then the root.
    Bytes out = storeUids(0x10000037, 0x1000006D, appUid);
    put32(out, 0);
    const size_t appIdAt = out.size();
    put32(out, appUid);
    putDescriptor(out, appName, false);
    // Some text before the objects, as a document has.
    for (const char c : std::string("Some text before the pictures.")) out.push_back(static_cast<uint8_t>(c));
    // The text bytes above carry no length, and no stream id refers to them.
    for (const SketchSpec& sketch : sketches) {
        // The embedded store's internal ids are relative to its own start, so only this offset
        // ties it to the document.
        const size_t store = out.size();
        append(out, sketchStore(sketch, false));
        // The object's dictionary: how it is shown, its icon, its store.
        putCardinality(out, 3);
        put32(out, 0x10000146);
        // The display and icon entries both point at the document's application-ID stream.
        put32(out, static_cast<uint32_t>(appIdAt));
        put32(out, 0x1000012A);
        put32(out, static_cast<uint32_t>(appIdAt));
        put32(out, 0x10000144);
        put32(out, static_cast<uint32_t>(store));
    }
    // The document root holds a single pair, which points at the application-ID stream.
    set32(out, 16, static_cast<uint32_t>(out.size()));
    putCardinality(out, 1);
    put32(out, 0x10000089);
    put32(out, static_cast<uint32_t>(appIdAt));
    return out;
}

}  // namespace plakt::testing
