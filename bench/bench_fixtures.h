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

// The side of the square bitmaps that extraction and the decoders measure.
inline constexpr int32_t kImageSide = 4096;

enum class Content {
    Photo,         // gradient with noise and flat areas: runs and literals mixed
    AllLiterals,   // no two neighbouring units equal: every unit in a literal
    ShortestRuns,  // every unit twice: every run of the shortest length
};

struct ImageCase {
    const char* depthName;  // "1", "8g" (grey), "8c" (colour), "32" ...
    int32_t bitsPerPixel;
    int32_t colourFlag;
    int32_t coding;  // 0 plain, 1 ... 6
    Content content;
};

std::string caseName(const ImageCase& c);

// Every depth plain and in each coding that fits it, photo-like; then the two
// worst cases of each coding at the depth that coding is made for.
std::vector<ImageCase> extractionCases();
// Each coding at the depth it is made for: photo-like and both worst cases.
std::vector<ImageCase> decoderCases();

// The stored pixel data of a case (plain scanlines or coded bytes) and the
// plain scanlines that decoding it gives.
testing::BitmapSpec bitmapFor(const ImageCase& c, int32_t width, int32_t height);
uint64_t plainBytesOf(const ImageCase& c, int32_t width, int32_t height);

// 10,000 icons of 32 x 32 in mixed depths and codings, ROM-image layout.
std::vector<testing::BitmapSpec> iconSpecs();
// 20 large bitmaps (2048 x 2048) in mixed depths and codings, file-store layout.
std::vector<testing::BitmapSpec> largeSpecs();

// Size of the BMP image extraction writes for a recipe.
uint64_t bmpBytesOf(const testing::BitmapSpec& recipe);

// A private temporary directory, removed with its files at exit.
std::string tempPath(const std::string& fileName);

}  // namespace plakt::bench
