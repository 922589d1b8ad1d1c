// A test-only writer of the EPOC files beside MBM that hold bitmaps (AIF
// files of both forms, Sketch documents, documents with sketches embedded)
// and of documents that hold none, laid out as the system's own writers lay
// them out: the UID header, the root stream id, the streams, the root last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mbm_writer/mbm_writer.h"

namespace plakt::testing {

// The 16-byte UID header with its checksum (`checksumDelta` added to it, to
// make damaged files).
Bytes storeUids(uint32_t uid1, uint32_t uid2, uint32_t uid3, uint32_t checksumDelta = 0);

// A bitmap record: the 40-byte header and the stored data.
Bytes bitmapRecord(const BitmapSpec& bitmap);

struct AifCaption {
    uint16_t language = 1;
    std::string text;
    bool wide = false;  // a 16-bit descriptor, raw UTF-16 (ASCII text only)
};

struct AifIcon {
    BitmapSpec image;
    BitmapSpec mask;
};

// A store-based AIF: UID2 0x1000006A (or 0x10003A38 with `unicode`), the
// application's UID as UID3; icon streams, caption streams, then the root.
Bytes writeAif(uint32_t appUid, const std::vector<AifCaption>& captions, const std::vector<AifIcon>& icons,
               bool unicode = false);

// A version-2 AIF: `resource` bytes, then an MBM of icon, mask, icon, mask ...
Bytes writeAifVersion2(const Bytes& resource, const std::vector<AifIcon>& icons);

struct SketchSpec {
    uint16_t canvasWidth = 0;
    uint16_t canvasHeight = 0;
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t magnification = 1000;
    BitmapSpec bitmap;
};

// A Sketch document.
Bytes writeSketch(const SketchSpec& sketch);

// An application document (8-bit UIDs, application `appUid`) whose
// application-ID stream names `appName`, with `sketches` embedded as
// objects, each a store of its own.
Bytes writeDocument(uint32_t appUid, const std::string& appName, const std::vector<SketchSpec>& sketches);

}  // namespace plakt::testing
