// Reading member records out of the blocks and structures the module fills.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "plugin/plakt_api.h"
#include "mbm_writer/mbm_writer.h"

namespace plakt::hosttest {

// What a filled record must say about one bitmap.
struct ExpectedEntry {
    std::string method;
    uint32_t position;
    uint32_t compressedSize;
    uint32_t fileSize;
    int32_t timestamp;
    std::string fileName;
};

// The size of the BMP image a bitmap of these dimensions extracts to,
// whatever its depth: rows of 3 bytes per pixel padded to 4, plus 54.
inline uint32_t extractedSize(int32_t width, int32_t height) {
    return ((3u * static_cast<uint32_t>(width) + 3u) & ~3u) * static_cast<uint32_t>(height) + 54u;
}

// The record the listing gives for `recipe` stored as bitmap `index`.
inline ExpectedEntry expectedEntryFor(const testing::BitmapSpec& recipe, uint32_t index, int32_t timestamp) {
    const bool coded = recipe.compression >= 1 && recipe.compression <= 6;
    const uint32_t stored =
        static_cast<uint32_t>(recipe.bitmapSize.value_or(40 + static_cast<int32_t>(recipe.data.size())));
    return {coded ? "-RLE-" : "no", index, stored, extractedSize(recipe.width, recipe.height), timestamp,
            std::to_string(index) + ".bmp"};
}

inline EntryInfo entryAt(const void* list, size_t index) {
    EntryInfo entry;
    std::memcpy(&entry, static_cast<const uint8_t*>(list) + index * sizeof(EntryInfo), sizeof(EntryInfo));
    return entry;
}

inline bool allZero(const EntryInfo& entry) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&entry);
    for (size_t i = 0; i < sizeof(EntryInfo); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Field by field, then every byte after each string's NUL against `fill`.
inline void expectEntry(const EntryInfo& actual, const ExpectedEntry& e, uint8_t fill) {
    EXPECT_STREQ(actual.method, e.method.c_str());
    EXPECT_EQ(actual.position, e.position);
    EXPECT_EQ(actual.compressedSize, e.compressedSize);
    EXPECT_EQ(actual.fileSize, e.fileSize);
    EXPECT_EQ(actual.timestamp, e.timestamp);
    EXPECT_STREQ(actual.path, "");
    EXPECT_STREQ(actual.fileName, e.fileName.c_str());
    auto expectFillAfter = [fill](const char* field, size_t width, size_t used, const char* what) {
        for (size_t i = used + 1; i < width; ++i)
            ASSERT_EQ(static_cast<uint8_t>(field[i]), fill) << what << " byte " << i;
    };
    expectFillAfter(actual.method, sizeof(actual.method), std::strlen(actual.method), "method");
    expectFillAfter(actual.path, sizeof(actual.path), 0, "path");
    expectFillAfter(actual.fileName, sizeof(actual.fileName), std::strlen(actual.fileName), "fileName");
    EXPECT_EQ(actual.crc, static_cast<uint32_t>(fill) * 0x01010101u);
}

}  // namespace plakt::hosttest
