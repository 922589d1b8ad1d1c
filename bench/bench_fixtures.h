// The inputs of the benchmarks and of the peak-memory driver: which bitmaps
// are measured and how their MBM files are made. Everything is made by the
// test-only MBM writer from a fixed recipe, so every run measures the same
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mbm_writer/mbm_writer.h"

namespace plakt::bench {

using testing::Bytes;

// The sides of the square bitmaps that extraction measures; the decoders
// alone are measured at the larger one.
inline constexpr int32_t kImageSides[] = {2048, 4096};
inline constexpr int32_t kDecoderSide = 4096;

enum class Content {
    Photo,         // gradient with noise and flat areas: runs and literals mixed
    AllLiterals,   // no two neighbouring units equal: every unit in a literal
    ShortestRuns,  // every unit twice: every run of the shortest length
    ShortMixed,    // runs and literals of one to four units, at random: no end a processor can guess
};

struct ImageCase {
    const char* depthName;  // "1", "8g" (grey), "8c" (colour), "32" ...
    int32_t bitsPerPixel;
    int32_t colourFlag;
    int32_t coding;  // 0 plain, 1 ... 6
    Content content;
};

// "12/coding2/photo", "24/plain/photo" ...
std::string caseName(const ImageCase& c);

// Every depth plain and in each coding that fits it, photo-like; then the two
// worst cases of each coding at the depth that coding is made for.
std::vector<ImageCase> extractionCases();
// Each coding at the depth it is made for: photo-like and both worst cases.
std::vector<ImageCase> decoderCases();
// The photo-like extraction case of that name, if there is one.
bool findPhotoCase(const std::string& name, ImageCase& found);

// The stored pixel data of a case (plain scanlines or coded bytes) and the
// plain scanlines that decoding it gives.
testing::BitmapSpec bitmapFor(const ImageCase& c, int32_t width, int32_t height);
uint64_t plainBytesOf(const ImageCase& c, int32_t width, int32_t height);

// 10,000 icons of 32 x 32 in mixed depths and codings, ROM-image layout.
inline constexpr int32_t kIconCount = 10000;
std::vector<testing::BitmapSpec> iconSpecs();
// 20 large bitmaps (2048 x 2048) in mixed depths and codings, file-store layout.
std::vector<testing::BitmapSpec> largeSpecs();

// Size of the image GetFile hands over for a bitmap: a 24-bit BMP, rows of
// 3 x width bytes padded to 4, after 54 header bytes.
uint64_t bmpBytesFor(int32_t width, int32_t height);
// Size of the block GetArchiveInfo hands over for `members` bitmaps: one
// 428-byte record each and a zero record that ends the list.
uint64_t listBlockBytesFor(int32_t members);

// A private temporary directory, removed with its files at exit.
std::string tempPath(const std::string& fileName);

}  // namespace plakt::bench
