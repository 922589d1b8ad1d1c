/*
 * Identifies an EPOC-family file from its first bytes and finds where its bitmap records lie,
 * without decoding any pixels. readFrom tries the Series 3 signatures, then the ROM-image UID,
 * then the four store words and their checksum, and hands the file to one Reading method for its
 * kind: store AIF, version-2 AIF, Sketch document, or the sketches embedded in another application
 * document. Reading shares one SourceReader and fills the caller's EpocFile. Every picture found
 * adds to pictureCount, but only the first kMostPictures are kept in pictures. The UID tables
 * serve both readFrom and the public epocNameOf.
 */
#include "mbm/epoc_file.h"

#include <cstdio>
#include <cstring>

#include "mbm/bitmap_record.h"
#include "mbm/container.h"
#include "mbm/little_endian.h"
#include "mbm/scanline_stream.h"

namespace plakt {

namespace {

// Dictionary UIDs of the application-ID stream; applicationId tries the first and falls back to
// the second.
constexpr uint32_t kAppIdStreamUid = 0x10000089;
constexpr uint32_t kUnicodeAppIdStreamUid = 0x10003A34;
// The stream dictionary of an object embedded in a document: how it is
// shown, its icon, and the store that holds it.
constexpr uint32_t kObjectDisplayStreamUid = 0x10000146;
constexpr uint32_t kObjectIconStreamUid = 0x1000012A;
// objectStore accepts a dictionary only if it holds all three of these UIDs; this one's id is
// taken as the embedded store's offset, and its four bytes are the pattern embeddedSketches scans
// for.
constexpr uint32_t kObjectStoreStreamUid = 0x10000144;
// readStreamDictionary keeps at most this many entries, so a stream listed beyond the 16th is
// never found.
constexpr size_t kDictionaryCapacity = 16;
// A Sketch stream: nine 16-bit words before the bitmap record.
constexpr int64_t kSketchPrologueBytes = 18;

// One row of a UID-to-description table; each name starts with an article so it can be copied into
// EpocFile::name unchanged.
struct Named {
    uint32_t uid;
    const char* name;
};

// Application documents by their application's UID (UID3).
constexpr Named kDocuments[] = {
    {0x1000007F, "an EPOC Word document"},      {0x10000088, "an EPOC Sheet document"},
    {0x1000007E, "an EPOC Record (sound) document"}, {0x10000085, "an EPOC Program (OPL source) document"},
    {0x1000007D, "an EPOC Sketch document"},    {0x10000087, "an EPOC Comms settings document"},
    {0x10000084, "an EPOC Agenda document"},    {0x10000086, "an EPOC Data document"},
    {0x10000CEA, "an EPOC Jotter document"},    {0x10000083, "an EPOC Calc document"},
    {0x10000080, "an EPOC Time document"},      {0x10000082, "an EPOC Spell document"},
    {0x10000129, "an EPOC Bombs document"},     {0x10000076, "an EPOC Shell document"},
    {0x10003A64, "a Symbian Word document"},    {0x10003A7D, "a Symbian Sheet document"},
    {0x10003A5C, "a Symbian Agenda document"},  {0x10003A61, "a Symbian Data document"},
    {0x10003A62, "a Symbian Sketch document"},  {0x10003A63, "a Symbian Program (OPL source) document"},
    {0x10003A60, "a Symbian Comms settings document"}, {0x10003A70, "a Symbian Jotter document"},
    {0x10003A74, "a Symbian Contacts document"},
};

// Store files by their UID2.
constexpr Named kStoreKinds[] = {
    {0x10000073, "an OPL module (compiled OPL, EPOC R5)"}, {0x100055C0, "an OPL module (compiled Unicode OPL)"},
    {0x10000074, "an OPL application (EPOC R5)"},          {0x100055C1, "an OPL application (Unicode OPL)"},
    {0x10000075, "an OPL document"},                       {0x100055C2, "an OPL document (Unicode OPL)"},
    {0x10000039, "an EPOC font store (GDR)"},              {0x10000EBE, "an EPOC communications database"},
    {0x10208182, "an AIF file (Java MIDlet)"},
};

// Files by their UID1 alone.
constexpr Named kFirstUids[] = {
    {0x10000079, "an EPOC program library (DLL)"}, {0x1000007A, "an EPOC program (EXE)"},
    {0x101F4A6B, "a Symbian resource file"},       {0x10201A7A, "a Symbian installation file (SIS, Symbian 9)"},
};

// Linear search in which the first matching row wins; returns null when no row matches.
const char* lookUp(const Named* table, size_t count, uint32_t uid) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].uid == uid) return table[i].name;
    return nullptr;
}

// Takes the row count from the array's type, so a caller cannot pass a wrong length.
template <size_t N>
const char* lookUp(const Named (&table)[N], uint32_t uid) {
    return lookUp(table, N, uid);
}

// The UID2 of an application document, in its 8-bit or its Unicode form.
bool isAppDocument(uint32_t uid2) { return uid2 == kAppDocumentUid2 || uid2 == kUnicodeAppDocumentUid2; }

// A direct or a permanent file store, by UID1.
bool isStore(uint32_t uid1) { return uid1 == kDirectFileStoreUid || uid1 == kPermanentFileStoreUid; }

// UIDs that make a file EPOC-like, so that a checksum that fails means damage
// rather than some other format.
bool looksEpoc(const StoreUids& u) {
    return isStore(u.uid1) || u.uid1 == kAifVersion2Uid1 || lookUp(kFirstUids, u.uid1) != nullptr ||
           isAppDocument(u.uid2);
}

// snprintf bounds the copy to kEpocTextBytes including the NUL, so a longer text is cut short but
// still terminated.
void copyText(char* to, const char* from) {
    std::snprintf(to, kEpocTextBytes, "%s", from);
}

// The series 3 (SIBO) files start with a 16-byte signature instead of UIDs.
const char* siboName(const uint8_t* start, size_t got) {
    static const struct {
        const char* signature;
        const char* name;
    } kSignatures[] = {
        {"OPLObjectFile**", "an OPL module of the Series 3 (SIBO)"},
        {"ImageFileType**", "a Series 3 (SIBO) image file"},
        {"ALawSoundFile**", "a Series 3 (SIBO) sound file"},
    };
    // Each signature is 15 characters followed by a zero byte, so with fewer than 16 bytes read
    // none of them can match; the picture signature needs only 4 bytes.
    for (const auto& s : kSignatures)
        if (got >= 16 && std::memcmp(start, s.signature, 15) == 0 && start[15] == 0) return s.name;
    if (got >= 4 && std::memcmp(start, "PIC\xDC", 4) == 0) return "a Series 3 (SIBO) picture";
    return nullptr;
}

// Holds the reader and the target EpocFile for one readFrom call. source_ is set separately
// because embeddedSketches reads raw windows of the source rather than going through the reader.
class Reading {
public:
    Reading(SourceReader& reader, EpocFile& file) : reader_(reader), file_(file) {}

    // True once kMostPictures are kept: the rest are counted, not read.
    bool full() const { return file_.pictures.size() >= kMostPictures; }

    // Adds a picture (or counts it, when full); false when memory runs out.
    bool add(const EpocPicture& picture, ReaderStatus& status) {
        // Counted before the capacity check, so pictureCount can exceed pictures.size().
        ++file_.pictureCount;
        if (file_.pictures.size() >= kMostPictures) return true;
        // A failed push is the only way add returns false, and the caller stops reading when it
        // does.
        if (!file_.pictures.push(picture)) {
            status = kStatusOutOfMemory;
            return false;
        }
        return true;
    }

    // The bitmap record at `offset`: read as any MBM file-store record, and
    // its header length must be the 40 bytes the system writes.
    ReaderStatus record(int64_t offset, BitmapHeader& header) {
        // A negative offset cannot be a record, so it is rejected without a read.
        if (offset < 0) return kStatusDamagedHeader;
        BitmapRecord found;
        const ReaderStatus status = readRecord(reader_, MbmLayout::FileStore, offset, found);
        if (status != kStatusOk) return status;
        if (found.header.headerLength != static_cast<int32_t>(kBitmapHeaderBytes)) return kStatusDamagedHeader;
        header = found.header;
        return kStatusOk;
    }

    // An icon stream: the icon's record, then its mask's. Some writers are
    // said to leave the header out of the first record's size: the mask is
    // looked for 40 bytes further on when it is not where the size says.
    ReaderStatus icon(int64_t offset, EpocPicture& picture) {
        // The image's outcome is stored in picture.status and kStatusOk is returned, so one bad
        // icon does not stop the rest. hasMask is set even when the mask cannot be read;
        // maskStatus then tells. Example: an icon at 100 with bitmapSize 500 has its mask looked
        // for at 600, then at 640.
        picture.recordOffset = offset;
        picture.status = record(offset, picture.header);
        if (picture.status != kStatusOk) return kStatusOk;
        picture.hasMask = true;
        picture.maskOffset = offset + picture.header.bitmapSize;
        picture.maskStatus = record(picture.maskOffset, picture.maskHeader);
        if (picture.maskStatus != kStatusOk) {
            BitmapHeader later;
            if (record(picture.maskOffset + kBitmapHeaderBytes, later) == kStatusOk) {
                picture.maskOffset += kBitmapHeaderBytes;
                picture.maskHeader = later;
                picture.maskStatus = kStatusOk;
            }
        }
        return kStatusOk;
    }

    // The root stream, at base plus the root id, lists (id, language) caption pairs and then (id,
    // side) icon pairs. Icons are read as the list is walked; caption texts are read after the
    // whole root, and only for the first kMostCaptions captions.
    ReaderStatus storeAif(int64_t base) {
        file_.kind = EpocKind::Aif;
        file_.appUid = file_.uids.uid3;
        StreamCursor root(reader_, base + rootId(base));
        const uint32_t captions = root.cardinality();
        file_.captionCount = captions;
        struct Listed {
            uint32_t id;
            uint16_t language;
        };
        Listed listed[kMostCaptions];
        size_t kept = 0;
        // A truncated root ends the loop early, while captionCount keeps the count the root
        // states.
        for (uint32_t i = 0; i < captions && root.ok(); ++i) {
            const uint32_t id = root.u32();
            const uint16_t language = root.u16();
            if (kept < kMostCaptions) listed[kept++] = {id, language};
        }
        const uint32_t icons = root.cardinality();
        ReaderStatus status = kStatusOk;
        for (uint32_t i = 0; i < icons && root.ok(); ++i) {
            const uint32_t id = root.u32();
            const uint16_t side = root.u16();
            if (!root.ok()) break;
            // Past capacity an icon is only counted, and its records are not read.
            if (full()) {
                ++file_.pictureCount;
                continue;
            }
            EpocPicture picture;
            picture.iconSide = side;
            icon(base + id, picture);
            if (!add(picture, status)) return status;
        }
        for (size_t i = 0; i < kept; ++i) {
            EpocCaption caption;
            caption.language = listed[i].language;
            StreamCursor text(reader_, base + listed[i].id);
            caption.known = readDescriptor(text, caption.text, sizeof caption.text);
            // Unlike icons, captions are not capped by kMostPictures; a failed push ends the read
            // as out of memory.
            if (!file_.captions.push(caption)) return kStatusOutOfMemory;
        }
        return kStatusOk;
    }

    // A resource file of the length the word at 16 gives, then, from the
    // next multiple of 4, a whole MBM file whose offsets count from its start.
    ReaderStatus aifVersion2() {
        file_.kind = EpocKind::AifVersion2;
        StreamCursor cursor(reader_, kStoreHeaderBytes);
        const uint32_t resourceLength = cursor.u32();
        if (!cursor.ok()) return kStatusOk;
        // Rounds up to a multiple of 4: taking kStoreHeaderBytes as 16, a resourceLength of 10
        // gives 16+4+10 = 30, rounded up to 32.
        const int64_t mbm = (int64_t{kStoreHeaderBytes} + 4 + resourceLength + 3) & ~int64_t{3};
        StoreUids inner;
        // The inner file must be an MBM file store with the standard UID2 and a holding checksum;
        // otherwise the kind stays AifVersion2 with no pictures.
        if (!readStoreUids(reader_, mbm, inner) || inner.uid1 != kFileStoreUid1 || inner.uid2 != kFileStoreUid2 ||
            !inner.checksumHolds)
            return kStatusOk;
        StreamCursor header(reader_, mbm + kStoreHeaderBytes);
        const uint32_t directory = header.u32();
        // The directory offset counts from the inner MBM's start, as do the record offsets below.
        StreamCursor entries(reader_, mbm + directory);
        const uint32_t count = entries.u32();
        if (!header.ok() || !entries.ok()) return kStatusOk;
        ReaderStatus status = kStatusOk;
        // Entries alternate between image and mask. With an odd count, for example 5, i takes the
        // values 0, 2 and 4, and the last image gets no mask read and hasMask stays false.
        for (uint32_t i = 0; i < count && entries.ok(); i += 2) {
            const uint32_t image = entries.u32();
            const uint32_t mask = i + 1 < count ? entries.u32() : 0;
            if (!entries.ok()) break;
            if (full()) {
                ++file_.pictureCount;
                continue;
            }
            EpocPicture picture;
            picture.recordOffset = mbm + image;
            picture.status = record(picture.recordOffset, picture.header);
            if (i + 1 < count) {
                picture.hasMask = true;
                picture.maskOffset = mbm + mask;
                picture.maskStatus = record(picture.maskOffset, picture.maskHeader);
            }
            if (!add(picture, status)) return status;
        }
        return kStatusOk;
    }

    // A Sketch stream at `offset`: the shown area, the stored bitmap's place
    // in it, an embedded object's place in its frame (not used), the bitmap
    // record, then the magnification and the crop.
    ReaderStatus sketch(int64_t offset, int64_t storeOffset) {
        // The four 16-bit fields are read into 32-bit members. The skip passes the rest of the
        // prologue, and a truncated prologue adds no picture at all.
        StreamCursor cursor(reader_, offset);
        EpocPicture picture;
        picture.storeOffset = storeOffset;
        picture.canvasWidth = cursor.u16();
        picture.canvasHeight = cursor.u16();
        picture.left = cursor.u16();
        picture.top = cursor.u16();
        cursor.skip(kSketchPrologueBytes - 8);
        if (!cursor.ok()) return kStatusOk;
        // An empty shown area means the stored bitmap is used on its own.
        picture.placed = picture.canvasWidth > 0 && picture.canvasHeight > 0;
        picture.recordOffset = cursor.position();
        picture.status = record(picture.recordOffset, picture.header);
        if (picture.status == kStatusOk) {
            // The magnification words follow the record by bitmapSize bytes; if they are missing,
            // both are zeroed. The crop is not read.
            StreamCursor after(reader_, picture.recordOffset + picture.header.bitmapSize);
            picture.magnificationX = after.u16();
            picture.magnificationY = after.u16();
            if (!after.ok()) picture.magnificationX = picture.magnificationY = 0;
        }
        ReaderStatus status = kStatusOk;
        // A false return from add has already put kStatusOutOfMemory into status, which is passed
        // back.
        add(picture, status);
        return status;
    }

    // A store whose root is a stream dictionary holding a Sketch stream.
    bool sketchStore(int64_t base, uint32_t rootOffset, ReaderStatus& status) {
        // Returns true once a Sketch stream is found, whatever came of reading it; status is
        // written only in that case. base is added to stream ids because an embedded store's ids
        // count from its own first byte.
        DictionaryEntry entries[kDictionaryCapacity];
        uint32_t count = 0;
        if (!readStreamDictionary(reader_, base + rootOffset, entries, kDictionaryCapacity, count)) return false;
        uint32_t id = 0;
        if (!findStream(entries, count, kSketchAppUid, id) && !findStream(entries, count, kUnicodeSketchAppUid, id))
            return false;
        status = sketch(base + id, base);
        return true;
    }

    // The application named in an application document's ID stream.
    void applicationId() {
        // Works on the top-level store, so ids are used as file offsets. appUid is replaced by the
        // stream's first word, which is 0 when unreadable, and appName is emptied when its
        // descriptor fails, so readFrom falls back to the UID in the name.
        DictionaryEntry entries[kDictionaryCapacity];
        uint32_t count = 0;
        if (!readStreamDictionary(reader_, rootId(0), entries, kDictionaryCapacity, count)) return;
        uint32_t id = 0;
        if (!findStream(entries, count, kAppIdStreamUid, id) && !findStream(entries, count, kUnicodeAppIdStreamUid, id))
            return;
        StreamCursor cursor(reader_, id);
        file_.appUid = cursor.u32();
        if (!readDescriptor(cursor, file_.appName, sizeof file_.appName)) file_.appName[0] = '\0';
    }

    // The sketches embedded in a document: each object's dictionary (its
    // count, then three pairs of type and id, one of them the object's
    // store) is looked for by the store's type wherever it lies, and kept
    // only when a whole dictionary surrounds it and the store it names holds
    // a Sketch.
    ReaderStatus embeddedSketches(uint8_t* buffer, size_t capacity) {
        // Scans the source in windows of `capacity` bytes. Every window but the last leaves its
        // final kAfter bytes unsearched, and the next window begins kBefore bytes before that
        // point, so each match has its whole dictionary inside one window. `next` keeps any
        // position from being searched twice. With a capacity of 4096: positions 0 to 4031 are
        // searched, then the window restarts at 4000 and p starts at 32.
        const ByteSource& source = sourceOf();
        // A dictionary spans 17 bytes before the store's type and 24 after it.
        constexpr size_t kBefore = 32;
        constexpr size_t kAfter = 64;
        uint8_t pattern[4];
        writeLe32(pattern, kObjectStoreStreamUid);
        uint64_t next = 0;  // the first position not yet looked at
        for (uint64_t start = 0; start < source.size;) {
            const size_t got = readSource(source, start, buffer, capacity);
            if (got < 4) break;
            // A short read or reaching the size marks the final window, which is searched to its
            // end.
            const bool last = start + got >= source.size || got < capacity;
            const size_t end = last ? got : got - kAfter;
            for (size_t p = static_cast<size_t>(next - start); p < end && p + 4 <= got; ++p) {
                if (buffer[p] != pattern[0] || std::memcmp(buffer + p, pattern, 4) != 0) continue;
                int64_t store = 0;
                // The bytes match the pattern but lie in no valid object dictionary.
                if (!objectStore(buffer, got, p, store)) continue;
                if (full()) {
                    ++file_.pictureCount;  // an object, perhaps not a sketch: "at least" this many
                    continue;
                }
                StreamCursor cursor(reader_, store);
                const uint32_t root = cursor.u32();
                ReaderStatus status = kStatusOk;
                // The root id is the word at the store's offset. A failed picture push is the only
                // status that ends the scan; a store that holds no Sketch is passed over.
                if (cursor.ok()) sketchStore(store, root, status);
                if (status != kStatusOk) return status;
            }
            if (last) break;
            next = start + end;
            start = next - kBefore;
        }
        return kStatusOk;
    }

    // The word after the store header at base; 0 when it cannot be read.
    uint32_t rootId(int64_t base) {
        StreamCursor cursor(reader_, base + kStoreHeaderBytes);
        return cursor.u32();
    }

    // Must be called before embeddedSketches, because sourceOf dereferences the pointer without
    // checking it.
    void setSource(const ByteSource* source) { source_ = source; }
    const ByteSource& sourceOf() const { return *source_; }

private:
    // The object dictionary whose store entry lies at `p` in `bytes`.
    static bool objectStore(const uint8_t* bytes, size_t got, size_t p, int64_t& store) {
        // bytes[s] equal to 6 is the one-byte cardinality of three entries, each an 8-byte uid and
        // id. back values of 1, 9 and 17 put the store UID in the first, second or third entry.
        // The s + 25 check keeps the whole 25-byte dictionary inside the window.
        for (size_t back = 1; back <= 17; back += 8) {
            if (p < back) break;
            const size_t s = p - back;
            if (bytes[s] != 2 * 3 || s + 25 > got) continue;
            bool display = false, icon = false, found = false;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t uid = readLe32(bytes + s + 1 + 8 * k);
                const uint32_t id = readLe32(bytes + s + 5 + 8 * k);
                display |= uid == kObjectDisplayStreamUid;
                icon |= uid == kObjectIconStreamUid;
                if (uid == kObjectStoreStreamUid) {
                    found = true;
                    store = id;
                }
            }
            if (display && icon && found) return true;
        }
        return false;
    }

    SourceReader& reader_;
    EpocFile& file_;
    const ByteSource* source_ = nullptr;
};

ReaderStatus readFrom(const ByteSource& source, EpocFile& file) {
    ReadBuffers buffers;
    if (!buffers.allocate()) return kStatusOutOfMemory;
    SourceReader reader(source, buffers.input(), ReadBuffers::kInputBytes);
    Reading reading(reader, file);
    reading.setSource(&source);

    // Zeroed so that a file shorter than the header compares against zeros.
    uint8_t start[kStoreHeaderBytes] = {};
    const size_t got = readSource(source, 0, start, sizeof start);
    // Checked first because Series 3 files begin with a text signature, not UIDs.
    if (const char* sibo = siboName(start, got)) {
        file.kind = EpocKind::Other;
        copyText(file.name, sibo);
        return kStatusOk;
    }
    // Only the first word is tested; the MBM reader handles this kind, so no pictures are gathered
    // here.
    if (got >= 4 && readLe32(start) == kRomImageUid) {
        file.kind = EpocKind::Mbm;
        copyText(file.name, "an MBM file (ROM image)");
        return kStatusOk;
    }
    // A file too short for the four store words stays NotEpoc with kStatusOk.
    if (!readStoreUids(reader, 0, file.uids)) return kStatusOk;
    const StoreUids& u = file.uids;
    // A failed checksum makes the file Damaged only when its UIDs look like EPOC; otherwise it
    // stays NotEpoc.
    if (!u.checksumHolds) {
        if (looksEpoc(u)) {
            file.kind = EpocKind::Damaged;
            copyText(file.name, "a damaged EPOC file (its UID checksum does not hold)");
        }
        return kStatusOk;
    }
    if (u.uid1 == kDirectFileStoreUid && (u.uid2 == kFileStoreUid2 || u.uid2 == kOplFileStoreUid2) && u.uid3 == 0) {
        file.kind = EpocKind::Mbm;
        copyText(file.name, "an MBM file");
        return kStatusOk;
    }
    if (u.uid1 == kDirectFileStoreUid && (u.uid2 == kAifUid2 || u.uid2 == kUnicodeAifUid2)) {
        copyText(file.name, u.uid2 == kAifUid2 ? "an AIF file (EPOC R5)" : "an AIF file (Unicode)");
        return reading.storeAif(0);
    }
    if (u.uid1 == kAifVersion2Uid1) {
        copyText(file.name, "an AIF file (version 2: a resource file and an MBM)");
        return reading.aifVersion2();
    }
    // Other by default. A file that is not an application document in a direct store ends here:
    // with no name, it is NotEpoc unless its UID1 is a store, in which case its UIDs are printed.
    file.kind = EpocKind::Other;
    if (const char* name = epocNameOf(u)) copyText(file.name, name);
    if (u.uid1 != kDirectFileStoreUid || !isAppDocument(u.uid2)) {
        if (file.name[0] == '\0') {
            file.kind = EpocKind::NotEpoc;
            if (isStore(u.uid1)) {
                file.kind = EpocKind::Other;
                std::snprintf(file.name, kEpocTextBytes, "an EPOC file (UIDs 0x%08X 0x%08X 0x%08X)", u.uid1, u.uid2,
                              u.uid3);
            }
        }
        return kStatusOk;
    }
    file.appUid = u.uid3;
    // When the Sketch stream is found, the file is a Sketch document and reading stops there;
    // otherwise it is treated as any other document.
    if (u.uid3 == kSketchAppUid || u.uid3 == kUnicodeSketchAppUid) {
        ReaderStatus status = kStatusOk;
        if (reading.sketchStore(0, reading.rootId(0), status) || status != kStatusOk) {
            file.kind = EpocKind::Sketch;
            return status;
        }
    }
    // May replace the appUid set above with the UID from the application-ID stream.
    reading.applicationId();
    if (file.name[0] == '\0') {
        if (file.appName[0] != '\0')
            std::snprintf(file.name, kEpocTextBytes, "an EPOC document of %.120s", file.appName);
        else
            std::snprintf(file.name, kEpocTextBytes, "an EPOC document (application 0x%08X)", u.uid3);
    }
    // Runs for named and unnamed documents alike; the kind stays Other whatever is found.
    return reading.embeddedSketches(buffers.window(), ReadBuffers::kWindowBytes);
}

}  // namespace

const char* epocNameOf(const StoreUids& u) {
    // Tested before the store checks, so this UID3 is named under an application-document UID2
    // whatever UID1 is.
    if (isAppDocument(u.uid2) && u.uid3 == 0x10000419) return "an EPOC installation file (SIS)";
    if (isStore(u.uid1)) {
        if (isAppDocument(u.uid2)) return lookUp(kDocuments, u.uid3);
        // An OPL database is recognized only in a permanent file store.
        if (u.uid1 == kPermanentFileStoreUid && u.uid2 == kOplFileStoreUid2) return "an OPL database";
        if (u.uid2 == kAifUid2 || u.uid2 == kUnicodeAifUid2) return "an AIF file";
        if (u.uid2 == kFileStoreUid2) return "an MBM file";
        return lookUp(kStoreKinds, u.uid2);
    }
    if (u.uid1 == kAifVersion2Uid1) return "an AIF file (version 2)";
    return lookUp(kFirstUids, u.uid1);
}

ReaderStatus readEpocFile(const char* path, EpocFile& file) {
    FileSource opened;
    // An unopenable path is the only case that returns kStatusCannotOpen here.
    if (!opened.open(path)) return kStatusCannotOpen;
    return readFrom(opened.source(), file);
}

ReaderStatus readEpocFile(const ByteSource& source, EpocFile& file) { return readFrom(source, file); }

}  // namespace plakt
