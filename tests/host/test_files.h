// Fixture files for the host-level suite: written by the test-only MBM writer
// into one temporary folder per process, removed when the suite ends.
#pragma once

#include <cstdint>
#include <string>

#include "mbm_writer/mbm_writer.h"

namespace plakt::hosttest {

using testing::Bytes;

// A path in the suite's temporary folder (created on first use).
std::string tempPath(const std::string& name);
// Writes `bytes` to tempPath(name) and returns that path.
std::string writeTempFile(const std::string& name, const Bytes& bytes);
void removeTempFolder();

// Sets the file's last-write time (SetFileTime on Windows, utimes natively).
bool setLastWriteTime(const std::string& path, int64_t unixSeconds);

// `recipe` made unloadable: its record claims more data than the file has.
inline testing::BitmapSpec damaged(testing::BitmapSpec recipe) {
    recipe.bitmapSize = 0x7FFFFFF0;
    return recipe;
}

// The bytes of a block the module handed over.
Bytes blockBytes(const void* block, size_t size);

}  // namespace plakt::hosttest
