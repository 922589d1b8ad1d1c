/*
 * Builds listing lines printf-style in a 512-byte buffer and renders a bitmap's values as
 * fixed-width table cells or as JSON members, the coding named by codingText.
 */
#include "cli/table_text.h"

#include <cstdarg>
#include <cstdio>

#include "cli/json_text.h"
#include "cli/mbm_input.h"

namespace plakt::cli {

std::string format(const char* pattern, ...) {
    char text[512];
    va_list args;
    va_start(args, pattern);
    // Longer text is cut at 511 bytes; vsnprintf always ends the buffer with a NUL.
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string bitmapHeadings() { return format("%6s %6s %5s %-7s %-15s ", "width", "height", "depth", "palette", "coding"); }

std::string bitmapColumns(const BitmapColumns& b) {
    return format("%6d %6d %5d %-7s %-15s ", b.width, b.height, b.depth, b.palette, codingText(b.coding).c_str());
}

std::string bitmapJson(const BitmapColumns& b) {
    return format("\"width\":%d,\"height\":%d,\"depth\":%d,\"palette\":\"%s\",\"coding\":", b.width, b.height, b.depth,
                  b.palette) +
           jsonBytes(codingText(b.coding));
}

}  // namespace plakt::cli
