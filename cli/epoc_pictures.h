// The pictures of EPOC files other than MBM (AIF icons with their masks,
// Sketches on their shown area) as rows pulled from the library: the
// bitmap records inside the file read by offset (openRecordArchive,
// startRowsAt), through the same walk as any MBM member, a band at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/member_rows.h"
#include "cli/png_output.h"
#include "image/rgba_picture.h"
#include "mbm/epoc_file.h"
#include "plakt/plakt.h"

namespace plakt::cli {

// A picture's records open for its rows: the image's, and the mask's
// through an archive of its own (one row reader an archive).
class EpocPictureRows {
public:
    EpocPictureRows() = default;
    ~EpocPictureRows();
    EpocPictureRows(const EpocPictureRows&) = delete;
    EpocPictureRows& operator=(const EpocPictureRows&) = delete;

    // Opens the file at `path` for picture `found` in `view` and checks it
    // as a whole before anything is written: the records read and their
    // data walked without pixels, the picture's size. The status a picture
    // that cannot be made gives (kStatusOk when it can).
    Status open(const char* path, const EpocPicture& found, EpocView view, MaskPolarity polarity);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

    // The picture's RGBA rows, each pull a new walk: an image opaque, with
    // its mask's levels as alpha, or on its white shown area. `status`
    // receives the library's status of a walk that failed.
    RgbaPull rows(Status& status);

private:
    RgbaPull shownArea(Status& status);

    Archive* records_ = nullptr;
    Archive* maskRecords_ = nullptr;
    const EpocPicture* found_ = nullptr;
    int64_t imageOffset_ = 0;
    int32_t imageWidth_ = 0;
    int32_t imageHeight_ = 0;
    bool masked_ = false;
    bool placed_ = false;
    bool maskWhiteOpaque_ = false;
    MaskSource mask_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// A 24-bit bottom-up BMP of the picture's colours (alpha left out), laid
// out as the module lays out its images: no image size in the header, row
// padding 0xFF; each band of rows written at its place.
bool writePictureBmp(uint32_t width, uint32_t height, const RgbaPull& pull, std::FILE* out, std::string& reason);

}  // namespace plakt::cli
