// EPOC files beside MBM on one input: what the file is and where its
// pictures lie, then every picture rendered as shown, stored and as its
// mask, from memory.
#include <initializer_list>

#include "fuzz/harness.h"
#include "fuzz/harness_check.h"
#include "image/rgba_picture.h"
#include "mbm/epoc_file.h"

namespace plakt::fuzz {

namespace {

// A header may claim a picture of a GiB from a few bytes (plain rows stored
// short read as black): a bound of the picture, not of the reader. So that
// each input stays fast, one input renders at most this many pixels in all.
constexpr uint64_t kPixelsPerInput = 1u << 20;

uint64_t pixelsOf(const EpocPicture& p, EpocView view) {
    if (view == EpocView::Shown && p.placed) return uint64_t{uint16_t(p.canvasWidth)} * uint16_t(p.canvasHeight);
    const BitmapHeader& h = view == EpocView::Mask ? p.maskHeader : p.header;
    if (h.width < 0 || h.height < 0) return 0;
    return uint64_t(h.width) * uint64_t(h.height);
}

}  // namespace

void runEpocStore(const uint8_t* data, size_t size) {
    const ByteSource source = memorySource(data, size);
    EpocFile file;
    HARNESS_CHECK(readEpocFile(source, file) == kStatusOk);
    HARNESS_CHECK(file.pictures.size() <= kMostPictures && file.pictures.size() <= file.pictureCount);
    HARNESS_CHECK(file.captions.size() <= kMostCaptions && file.captions.size() <= file.captionCount);
    HARNESS_CHECK(file.name[kEpocTextBytes - 1] == '\0' && file.appName[kEpocTextBytes - 1] == '\0');
    for (size_t i = 0; i < file.captions.size(); ++i) HARNESS_CHECK(file.captions[i].text[kEpocTextBytes - 1] == '\0');
    HARNESS_CHECK(file.kind != EpocKind::NotEpoc || file.pictures.empty());
    uint64_t budget = kPixelsPerInput;
    for (size_t i = 0; i < file.pictures.size(); ++i) {
        const EpocPicture& p = file.pictures[i];
        for (const EpocView view : {EpocView::Shown, EpocView::Stored, EpocView::Mask}) {
            const uint64_t pixels = pixelsOf(p, view);
            if (pixels > budget) continue;
            budget -= pixels;
            RgbaPixels picture;
            const ReaderStatus status = renderEpocPicture(source, p, view, MaskPolarity::Auto, picture);
            if (status != kStatusOk) continue;
            HARNESS_CHECK(picture.width > 0 && picture.height > 0);
            HARNESS_CHECK(picture.rgba.size() == size_t{picture.width} * picture.height * 4);
            if (view == EpocView::Shown && p.placed)
                HARNESS_CHECK(picture.width == uint32_t(p.canvasWidth) && picture.height == uint32_t(p.canvasHeight));
        }
    }
}

}  // namespace plakt::fuzz
