// The platform's file access, reduced to what a byte source needs: open by
// path for shared reading, read at an absolute offset, close.
#pragma once

#include <cstdint>

#ifndef _WIN32
#include <cstdio>
#endif

namespace plakt {

#ifdef _WIN32
// A Windows file HANDLE, kept as its underlying pointer type so that
// <windows.h> stays out of every header but the platform file.
using RawFile = void*;
#else
using RawFile = std::FILE*;
#endif
inline constexpr RawFile kNoRawFile = nullptr;

// Opens `path` for binary reading. On Windows the path is in the ANSI code
// page and the file stays open to other readers and writers but cannot be
// deleted meanwhile. Returns false when it cannot be opened, and, without
// waiting, for anything but a regular file on a disk (a FIFO, a device, a
// folder).
bool rawOpen(const char* path, RawFile& file, uint64_t& size);
// Reads up to `length` bytes at `offset`; returns how many arrived.
uint32_t rawReadAt(RawFile file, uint64_t offset, void* destination, uint32_t length);
// The file's size as it stands now; false when it cannot be told.
bool rawSize(RawFile file, uint64_t& size);
void rawClose(RawFile file);

}  // namespace plakt
