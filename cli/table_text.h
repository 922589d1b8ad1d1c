// The text of plakt-cli's listings: lines built printf-style, and the
// columns (or JSON members) every bitmap has in them, whether it is an MBM
// member or a picture of another EPOC file.
#pragma once

#include <cstdint>
#include <string>

namespace plakt::cli {

// printf into a string (at most 511 bytes: one line of a table or of JSON).
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// What a table shows of every bitmap.
struct BitmapColumns {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    const char* palette = "";  // "grey", "colour", "unknown"
    int32_t coding = 0;        // shown as codingText
};

// "width height depth palette coding " headings, and one bitmap's values
// under them; each column followed by a space.
std::string bitmapHeadings();
std::string bitmapColumns(const BitmapColumns& bitmap);

// The same as JSON members: "width":..,"height":..,"depth":..,"palette":..,"coding":..
std::string bitmapJson(const BitmapColumns& bitmap);

}  // namespace plakt::cli
