// A picture read a band of rows at a time, top row first, as 8-bit RGBA:
// BMP files of every common kind and, in builds with libpng, PNG files of
// every colour type and depth (the kinds and rules of picture_input.h). The
// file is read through a small buffer, never whole, and can be read again
// from its top (rewind) as often as a writer needs passes over it.
//
// Memory, whatever the picture's size: a BMP holds a 128 KiB read buffer and
// its palette; a PNG a 64 KiB read buffer and libpng's state (zlib's window
// and two of its rows). An interlaced PNG is the one exception: its rows come
// out of libpng only after its last pass, so it is decoded whole at its first
// pull and held for every pass (width x height x 4 bytes, within the 1 GiB
// picture limit).
//
// Everything the header, palette and sizes can show is checked when the
// picture is opened, before any pixel is given; damage that only the rows
// show (a palette index past the palette, a PNG's damaged data) comes when
// that row is pulled. A file that is cut or changes between passes gives a
// reason, never a crash or pixels of another size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mbm/raw_file.h"

namespace plakt::cli {

struct PictureFacts {
    uint32_t width = 0;
    uint32_t height = 0;
    bool hasAlpha = false;        // the file carries alpha (it may still be all opaque)
    int32_t xPixelsPerMetre = 0;  // 0 when the file gives none
    int32_t yPixelsPerMetre = 0;
};

struct PictureReader;

class PictureRows {
public:
    PictureRows();
    ~PictureRows();
    PictureRows(const PictureRows&) = delete;
    PictureRows& operator=(const PictureRows&) = delete;

    // Opens a picture file by its UTF-8 path (a regular file of at most
    // 1 GiB), or bytes in memory that stay where they are while it is read.
    // False with a one-line reason: the system's, "not a BMP or PNG
    // picture", "BMP: ..." or "PNG: ...".
    bool open(const std::string& utf8Path, std::string& reason);
    bool openInMemory(const uint8_t* bytes, size_t size, std::string& reason);

    const PictureFacts& facts() const { return facts_; }
    uint32_t rowsLeft() const { return rowsLeft_; }

    // The next `count` rows (count <= rowsLeft()), width x 4 bytes each,
    // adjacent, into `rgba`. False with a one-line reason when the file
    // proves damaged, cut or changed on the way; every later pull fails too
    // until a rewind.
    bool pull(uint8_t* rgba, uint32_t count, std::string& reason);

    // Back to the top row, to read the picture again from its file. False
    // with a reason when the file is no longer the picture it was.
    bool rewind(std::string& reason);

private:
    bool start(std::string& reason);

    std::unique_ptr<PictureReader> reader_;
    PictureFacts facts_;
    uint32_t rowsLeft_ = 0;
    bool failed_ = false;
    std::string failure_;
};

// Opens a picture file by its UTF-8 path for PictureRows (on Windows by its
// wide name, so that any name opens): without waiting (a FIFO would block
// until a writer came), a regular file only, of at most 1 GiB, read rather
// than mapped (a file cut by another program under a mapping would stop this
// one). The caller closes `file` with rawClose. False with the system's
// reason.
bool openPictureFile(const std::string& utf8Path, RawFile& file, uint64_t& size, std::string& reason);

}  // namespace plakt::cli
