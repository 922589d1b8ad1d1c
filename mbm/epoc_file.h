// EPOC files other than MBM that hold bitmaps, and the names of those that
// hold none.
//
// - AIF (application information) files: the store-based form of EPOC R5
//   (UID2 0x1000006A) and of the Unicode releases (0x10003A38), whose root
//   lists caption streams and icon streams, each icon stream a bitmap
//   record followed by its mask's; and the version-2 form (UID1 0x101FB032):
//   a resource file, then a whole MBM file whose bitmaps are icon, mask,
//   icon, mask, ...
// - Sketch documents (application UID 0x1000007D; 0x10003A62 in Unicode
//   releases): a stream of the shown area's size and the stored bitmap's
//   place in it, then the bitmap record.
// - Sketches embedded in other application documents (Word): each is a
//   store of its own inside the document, reached from an object's stream
//   dictionary, its stream ids counting from its own first byte.
// - Every other EPOC file is named from its UIDs (an application document
//   of unknown UID3 by the name in its application-ID stream); a file whose
//   UID checksum fails is damaged.
//
// Bitmaps are found, not decoded: each picture gives where its record (and
// its mask's) lies, and readBitmapAt (bitmap_loader.h) loads it through the
// same record reader and size limits as any MBM bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/bitmap.h"
#include "mbm/byte_source.h"
#include "mbm/epoc_store.h"
#include "mbm/plain_list.h"
#include "mbm/reader_status.h"

namespace plakt {

inline constexpr uint32_t kAifUid2 = 0x1000006A;
inline constexpr uint32_t kUnicodeAifUid2 = 0x10003A38;
inline constexpr uint32_t kAifVersion2Uid1 = 0x101FB032;
inline constexpr uint32_t kAppDocumentUid2 = 0x1000006D;
inline constexpr uint32_t kUnicodeAppDocumentUid2 = 0x10003A12;
inline constexpr uint32_t kSketchAppUid = 0x1000007D;
inline constexpr uint32_t kUnicodeSketchAppUid = 0x10003A62;

enum class EpocKind : int32_t {
    NotEpoc,      // neither an EPOC file nor an MBM file
    Damaged,      // EPOC UIDs whose checksum does not hold
    Mbm,          // a multi-bitmap file: read by the MBM reader
    Aif,          // application information, store-based (8-bit or Unicode)
    AifVersion2,  // application information: a resource file and an MBM
    Sketch,       // a Sketch document
    Other,        // any other EPOC file; `pictures` holds the sketches embedded in it
};

struct EpocPicture {
    ReaderStatus status = kStatusOk;  // of the image's record; not kStatusOk: the fields below are not known
    int64_t recordOffset = 0;         // the image's bitmap record, from the start of the file
    BitmapHeader header = {};
    bool hasMask = false;             // AIF icons: a mask follows
    ReaderStatus maskStatus = kStatusOk;
    int64_t maskOffset = 0;
    BitmapHeader maskHeader = {};
    int32_t iconSide = 0;             // AIF: the icon's side as the root states it
    // Sketches: the area shown and the stored bitmap's place in it (`placed`
    // false when the area is empty: then the stored bitmap is all there is).
    bool placed = false;
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t magnificationX = 0;       // per thousand; an embedded sketch's scale in its document
    int32_t magnificationY = 0;
    int64_t storeOffset = 0;          // an embedded sketch: where its store starts
};

inline constexpr size_t kEpocTextBytes = 200;
inline constexpr size_t kMostCaptions = 64;
inline constexpr size_t kMostPictures = 65536;

struct EpocCaption {
    uint16_t language = 0;  // TLanguage: 1 English (UK), 2 French, 3 German, 10 American, ...
    char text[kEpocTextBytes] = {};  // UTF-8
    bool known = false;     // the caption stream could be read
};

struct EpocFile {
    StoreUids uids;
    EpocKind kind = EpocKind::NotEpoc;
    // What the file is, in words, starting with an article: "an EPOC Word
    // document", "an AIF file (EPOC R5)", "a damaged EPOC file" ...
    char name[kEpocTextBytes] = {};
    uint32_t appUid = 0;                // AIF and documents: the application's UID
    char appName[kEpocTextBytes] = {};  // documents: the application named in the file
    uint32_t captionCount = 0;          // captions the AIF root lists (the first kMostCaptions are kept)
    PlainList<EpocCaption> captions;
    uint32_t pictureCount = 0;          // pictures found (the first kMostPictures are kept)
    PlainList<EpocPicture> pictures;
};

// Reads what the file is and where its pictures lie. kStatusOk whatever the
// kind (NotEpoc included); kStatusCannotOpen, kStatusOutOfMemory otherwise.
// `file` must be fresh.
ReaderStatus readEpocFile(const char* path, EpocFile& file);
ReaderStatus readEpocFile(const ByteSource& source, EpocFile& file);

// "an EPOC Word document" etc. for the UIDs alone (the application-ID
// stream is not read), or null when they name nothing known.
const char* epocNameOf(const StoreUids& uids);

}  // namespace plakt
