/*
 * Reads a picture held in memory into one top-row-first RGBA block by opening it through
 * PictureRows and pulling every remaining row in a single call; on any failure the picture is left
 * empty and the reason says why.
 */
#include "cli/picture_input.h"

#include <new>

#include "cli/picture_rows.h"
#include "image/pixel_packing.h"

namespace plakt::cli {

bool readAllRows(PictureRows& rows, Picture& picture, std::string& reason) {
    const PictureFacts& facts = rows.facts();
    try {
        // Four bytes a pixel for every row still to come; a 3 x 2 picture needs 24 bytes.
        picture.rgba.resize(size_t{facts.width} * rows.rowsLeft() * 4);
    } catch (const std::bad_alloc&) {
        picture = Picture{};
        reason = "out of memory";
        return false;
    }
    if (!rows.pull(picture.rgba.data(), rows.rowsLeft(), reason)) {
        picture = Picture{};
        return false;
    }
    // The sizes and resolution are copied only after every row has arrived.
    picture.width = facts.width;
    picture.height = facts.height;
    picture.hasAlpha = facts.hasAlpha;
    picture.xPixelsPerMetre = facts.xPixelsPerMetre;
    picture.yPixelsPerMetre = facts.yPixelsPerMetre;
    return true;
}

bool readPicture(const uint8_t* bytes, size_t size, Picture& picture, std::string& reason) {
    PictureRows rows;
    // Cleared first, so that a failed open also leaves an empty picture.
    picture = Picture{};
    return rows.openInMemory(bytes, size, reason) && readAllRows(rows, picture, reason);
}

}  // namespace plakt::cli
