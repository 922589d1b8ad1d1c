// plakt's library: MBM files (the multi-bitmap containers of Symbian OS,
// formerly EPOC) opened from a path or from bytes in memory, their bitmaps
// described, and their pixels handed out as rows that the caller pulls.
//
// The module (plugin/) and plakt-cli (cli/) read MBM files through this
// header; the fuzzers pull its rows too. It sits over the
// reader (mbm/) and the pixel conversion (image/), and under the module and
// plakt-cli.
//
// Conventions:
// - Plain structs and free functions; every call that can fail returns a
//   Status (one meaning per value, one sentence each from statusText). No
//   exception leaves any function here, and every allocation that fails is
//   kStatusOutOfMemory.
// - Every byte of a file is hostile input. No size in a file makes the
//   library allocate more than its small fixed buffers: an open archive
//   holds 128 KiB of read buffers and a row reader about 1 KiB; the pixels
//   go into memory the caller gives.
// - One archive is used by one thread at a time. Several archives (of the
//   same file or not) may be used on several threads at once.
//
// A typical read:
//
//     plakt::Archive* archive = nullptr;
//     if (plakt::openArchive(path, archive) != plakt::kStatusOk) ...
//     plakt::MemberFacts facts;
//     plakt::Status status = plakt::describeMember(*archive, 3, facts);
//     plakt::Rows* rows = nullptr;
//     if (status == plakt::kStatusOk) status = plakt::startRows(*archive, 3, plakt::RowFormat::Rgba, rows);
//     while (status == plakt::kStatusOk && plakt::rowsLeft(*rows) > 0)
//         status = plakt::readRows(*rows, buffer, rowsThatFit, delivered);
//     plakt::endRows(rows);
//     plakt::closeArchive(archive);
#pragma once

#include <cstddef>
#include <cstdint>

#include "mbm/reader_status.h"

namespace plakt {

// ---- Statuses ------------------------------------------------------------

// The values and their sentences are those of mbm/reader_status.h:
// kStatusOk, kStatusOutOfMemory, kStatusCannotOpen, kStatusNotMbm,
// kStatusBadIndex, kStatusBadCompression, kStatusBadCodedData,
// kStatusCutShort, kStatusDamagedHeader, kStatusTooLarge, kStatusReadFailed,
// kStatusFileChanged, kStatusOtherEpocFile, kStatusBadArgument.
using Status = ReaderStatus;

// True for the statuses that say the bitmap or the file is damaged (or is
// no MBM file at all), as opposed to the system, the memory or the caller
// failing: what a host reports as "cannot be read".
bool isDamage(Status status);

// ---- Archives ------------------------------------------------------------

// An MBM file open for reading: its bytes (a file, kept open, or memory),
// its read buffers and its validated header.
struct Archive;

enum class Layout : int32_t {
    FileStore,  // UIDs 0x10000037, 0x10000042 (or 0x1000008A), 0, checksum; the directory anywhere
    RomImage,   // UID 0x10000041, the count, the directory right after it
};

struct ArchiveFacts {
    Layout layout = Layout::FileStore;
    int32_t count = 0;       // bitmaps the directory claims, as stored (may be below 1)
    int32_t listable = 0;    // bitmaps 0 ... listable-1 have their directory entry inside the file
    uint64_t fileSize = 0;   // bytes of the file (or memory) as opened
};

// Opens the MBM file at `path` (on Windows in the ANSI code page, as the
// host viewer passes it) and validates its header. On kStatusOk `archive`
// is set and must be closed with closeArchive; otherwise it is null.
// Statuses: kStatusCannotOpen, kStatusOutOfMemory, kStatusNotMbm,
// kStatusOtherEpocFile, kStatusCutShort, kStatusDamagedHeader,
// kStatusReadFailed.
Status openArchive(const char* path, Archive*& archive);

// The same over `size` bytes at `bytes`, which must stay as they are until
// the archive is closed. Nothing past `size` is read.
Status openArchiveInMemory(const uint8_t* bytes, size_t size, Archive*& archive);

// Closes the file and releases everything of the archive. Null is allowed.
void closeArchive(Archive* archive);

ArchiveFacts archiveFacts(const Archive& archive);

// The last-write time of the file at `path` as member lists give it:
// seconds since 1970 UTC; -1 when the local year is outside 1970 ... 2038
// or the value does not fit 32 bits; 0 when it cannot be read (or is 0).
int32_t fileTimestamp(const char* path);

// ---- Members -------------------------------------------------------------

enum class Palette : int32_t {
    Grey,     // 1 and 2 bits; 4 and 8 bits with colour flag other than 1
    Colour,   // 4 and 8 bits with colour flag 1 (the built-in palettes); 12 to 32 bits
    Unknown,  // a depth the format does not define (its pixels read as black)
};

enum class AlphaKind : int32_t {
    None,
    Straight,       // 32 bits, colour flag 2, or stored with coding 6
    Premultiplied,  // 32 bits, colour flag 3
};

// What the record of one bitmap says, as stored, and what follows from it.
struct MemberFacts {
    int32_t index = 0;
    int32_t width = 0;         // pixels, as stored (a damaged header may hold negative values)
    int32_t height = 0;
    int32_t depth = 0;         // bits per pixel as stored
    int32_t colourFlag = 0;    // as stored
    Palette palette = Palette::Unknown;
    int32_t coding = 0;        // 0 plain, 1 ... 6 run-length codings (see codingName); others as stored
    AlphaKind alpha = AlphaKind::None;
    int32_t twipsWidth = 0;    // the picture's size in twips (1/1440 inch), as stored
    int32_t twipsHeight = 0;
    uint32_t storedSize = 0;   // bytes the record takes: header and stored (maybe coded) data
    uint32_t dataLength = 0;   // bytes of the stored pixel data
    uint64_t dataOffset = 0;   // where they start in the file
    uint32_t imageSize = 0;    // bytes of its 24-bit BMP image, in 32-bit arithmetic (as the listing shows it)
    bool imageFits = false;    // the BMP image can exist: dimensions not negative, at most kLargestImage bytes
    bool recordRead = false;   // the record was read and its data lies in the file (the checks of coded
                               // data may still fail)
    bool dataShort = false;    // plain data shorter than its rows: the pixels it does not reach come out black
};

// The largest BMP image (or any block) a bitmap may ask for: 1 GiB, in
// every build.
inline constexpr uint64_t kLargestImage = uint64_t{1} << 30;

// Reads the directory entry and the record of bitmap `index` and checks
// what its header alone can show: the record and its data lie in the file,
// the data length is neither negative nor over 1 GiB, and for coded data the
// coding is known, a row fits 32 bits, the decoded size is at most 1 GiB and
// the stored bytes could fill it (every coding has a longest output per
// stored byte). The pixel data itself is not read. `facts` is filled
// whenever the record could be read (also when a check then fails);
// `facts.index` is set in any case.
Status describeMember(Archive& archive, int32_t index, MemberFacts& facts);

// describeMember, then the whole pixel data walked without producing pixels
// (plain data: nothing more to read; coded data: every unit through the
// read buffer): the status reading the bitmap's rows would end with.
// `facts`, when given, is filled as describeMember fills it.
Status checkMember(Archive& archive, int32_t index, MemberFacts* facts = nullptr);

// ---- Listing -------------------------------------------------------------

// Receives one member of a listing: its facts as describeMember fills them
// and the status checkMember would give it.
using MemberSink = void (*)(void* context, const MemberFacts& facts, Status status);

// Describes and checks bitmaps 0 ... listable-1 (see ArchiveFacts) in one
// pass, handing each to `sink` once. The directory is read once; each record
// once, in the order the records lie in the file, however often and in
// whatever order the directory names them (members naming one record get
// its facts, each with its own index); the coded data of records that
// overlap is walked together, so the work stays a small multiple of the
// file's size whatever the directory names. The sink is called in the order
// the records' data are settled, which is about their order in the file,
// not the order of the indexes.
//
// A member whose directory entry could not be read (the file shrank while
// read) is not handed over. Returns kStatusOk, or kStatusOutOfMemory when the
// listing's working memory cannot be had: 8 bytes a member, and for records
// whose coded data overlap about 200 bytes a record. The sink may have been
// called for some members by then.
Status listMembers(Archive& archive, MemberSink sink, void* context);

// "none", "rle-byte", "rle-12bit", "rle-16bit", "rle-24bit", "rle-32bit",
// "rle-32bit-alpha" for codings 0 ... 6; null for any other value.
const char* codingName(int32_t coding);

// "grey", "colour", "unknown"; "none", "alpha", "premultiplied".
const char* paletteName(Palette palette);
const char* alphaName(AlphaKind alpha);

// ---- Rows ----------------------------------------------------------------

enum class RowFormat : int32_t {
    // The rows of the bitmap's 24-bit Windows BMP image: blue, green, red,
    // each row padded with 0xFF bytes to a multiple of 4, bottom row first
    // in memory (see readRows). With bmpHeaders, byte for byte the image the
    // module hands to the host.
    BmpBgr,
    // Top row first, no padding: red, green, blue (3 bytes a pixel).
    Rgb,
    // Top row first, no padding: red, green, blue, alpha (4 bytes a pixel).
    // Alpha is straight: a premultiplied bitmap's colours are divided by
    // their alpha (alpha 0 gives black). Bitmaps without alpha give 255.
    Rgba,
    // Top row first, no padding: one byte a pixel, the pixel's green level
    // (a grey bitmap's level; 1 bit: 0 or 255).
    Grey,
};

// Bytes of one row of `format` for a bitmap of `width` pixels (0 for a
// negative width).
uint64_t rowBytes(int32_t width, RowFormat format);

// The 54 header bytes of the BMP image of a bitmap whose facts have
// imageFits: file header, then the 40-byte information header (24 bits,
// bottom-up, uncompressed).
void bmpHeaders(const MemberFacts& facts, uint8_t headers[54]);

// A bitmap's pixels being read, row after row, top row first, through the
// one walk over its stored data: plain data read straight from the file,
// coded data decoded, checked and converted in the same pass. Nothing grows
// with the bitmap.
struct Rows;

// Starts reading the rows of bitmap `index` in `format`. Checks first what
// describeMember checks, and that the image can exist (imageFits), else
// kStatusTooLarge (or the header's fault). One Rows per archive at a time;
// describeMember and checkMember may be called meanwhile. On kStatusOk
// `rows` is set and must be released with endRows; otherwise it is null.
Status startRows(Archive& archive, int32_t index, RowFormat format, Rows*& rows);

// Pulls the next rows into `destination`, which holds `count` rows of
// rowBytes(width, format) bytes; `count` above rowsLeft is taken as
// rowsLeft. Rgb, Rgba and Grey rows go top-down from `destination`. BmpBgr
// rows go bottom-up: the first row pulled is the last of the `count`, so
// that `count` rows pulled at once lie as in the BMP image (the whole
// height pulled at once into an image's pixel array is the image).
// `delivered` receives the rows written.
//
// Every row handed out is complete. Plain data shorter than its rows gives
// black pixels where no byte reached (alpha 0 for a bitmap with alpha).
// The pull that ends the bitmap also checks that coded data ends exactly
// with the image and that the file still has the size and the record it
// had when the rows started (else kStatusFileChanged). After any status
// other than kStatusOk the rows delivered must not be taken as the
// bitmap's, and every later pull gives the same status.
Status readRows(Rows& rows, uint8_t* destination, uint32_t count, uint32_t& delivered);

// Rows still to come (the height at the start, 0 at the end).
uint32_t rowsLeft(const Rows& rows);

// The facts of the bitmap as its record read when the rows started. Every
// byte the rows are made of, the record among them, is read by startRows
// and the pulls themselves, never taken from reads made before startRows:
// a caller that described the bitmap earlier (and let other code run since)
// compares these facts with its own to know that the file was not changed
// in between.
const MemberFacts& rowsFacts(const Rows& rows);

// Releases the reader. Null is allowed.
void endRows(Rows* rows);

// ---- Records inside other files ------------------------------------------

// EPOC files other than MBM files (AIF icons, Sketch documents, sketches in
// other documents) keep bitmap records of the file-store form inside their
// stores, at offsets the caller finds (mbm/epoc_file.h). An archive of
// records reads them by offset: the file is opened with its read buffers
// but no MBM header is read, and it has no directory (archiveFacts gives
// count 0), so only the calls below find bitmaps in it. Statuses as
// openArchive's, but for kStatusNotMbm and the header's faults.
Status openRecordArchive(const char* path, Archive*& archive);

// describeMember, checkMember and startRows for the record at `recordOffset`
// bytes from the start of the file; the facts' index is -1. The rows check
// at their end that the record there is still the one they started with.
Status describeRecordAt(Archive& archive, int64_t recordOffset, MemberFacts& facts);
Status checkRecordAt(Archive& archive, int64_t recordOffset, MemberFacts* facts = nullptr);
Status startRowsAt(Archive& archive, int64_t recordOffset, RowFormat format, Rows*& rows);

}  // namespace plakt
