// Reading the pictures that plakt-cli makes bitmaps of: BMP files of every
// common kind (1, 4, 8, 16, 24 and 32 bits; bottom-up and top-down; bit
// fields, with an alpha field where the header gives one) and, in builds
// with libpng, PNG files of every colour type and depth. Every byte of a
// picture file is untrusted: sizes are checked before anything is
// allocated, and a damaged file gives a one-line reason, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace plakt::cli {

// Bytes that a reader writes in full: new elements are left uninitialised
// instead of cleared first, which for a large picture would touch every page
// once more.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    PixelBytes rgba;             // top row first, 4 bytes a pixel: red, green, blue, alpha
    bool hasAlpha = false;       // the file carries alpha (it may still be all opaque)
    int32_t xPixelsPerMetre = 0; // the file's resolution, 0 when it gives none
    int32_t yPixelsPerMetre = 0;
};

// The largest picture taken, in pixels: its RGBA form must stay within the
// one size limit of the library (1 GiB).
inline constexpr uint64_t kLargestPicturePixels = (uint64_t{1} << 30) / 4;

// Whole pictures, read through PictureRows (picture_rows.h) into one block.

// Reads a picture from bytes in memory, by its signature (BMP or PNG).
// False with a reason ("not a BMP or PNG picture", "BMP: ...", "PNG: ...").
bool readPicture(const uint8_t* bytes, size_t size, Picture& picture, std::string& reason);

// The same from a file (a UTF-8 path). The reason says what the system said
// when the file cannot be read.
bool readPictureFile(const std::string& path, Picture& picture, std::string& reason);


class PictureRows;
// Every row left of an open picture into `picture`.
bool readAllRows(PictureRows& rows, Picture& picture, std::string& reason);

}  // namespace plakt::cli
