// The module as the host viewer sees it: five exported functions, the member
// record, the progress function and the results.
//
// Every integer at this interface is 32 bits wide. On Windows the functions
// use the stdcall convention and are exported undecorated; the blocks they
// hand over (member lists, images) come from LocalAlloc and belong to the
// caller, who releases them with LocalFree. In the native (non-Windows) build
// the same blocks come from malloc or calloc and the caller releases them
// with free.
#pragma once

#include <cstdint>

#ifdef _WIN32
#define PLAKT_STDCALL __stdcall
#define PLAKT_EXPORT
#else
#define PLAKT_STDCALL
#define PLAKT_EXPORT __attribute__((visibility("default")))
#endif

// The block handle: the address of the block.
typedef void* PlaktHandle;

// One member of an archive: 428 bytes, little-endian, no gaps.
struct EntryInfo {
    char method[8];           // "-RLE-" for a run-length coded bitmap, "no" otherwise
    uint32_t position;        // bitmap index; GetFile takes it as `len`
    uint32_t compressedSize;  // the bitmap's stored record size
    uint32_t fileSize;        // size of the BMP image that GetFile produces
    int32_t timestamp;        // file's last-write time, seconds since 1970 UTC
    char path[200];           // always empty
    char fileName[200];       // "N.bmp"
    uint32_t crc;             // not computed
};

// Called by GetFile with (0, 2), (1, 2), (2, 2); a non-zero return cancels.
typedef int32_t(PLAKT_STDCALL* ProgressCallback)(int32_t num, int32_t denom, int32_t userData);

enum HostResult : int32_t {
    kHostOk = 0,
    kHostNotSupported = -1,  // extraction from memory or to a disk file
    kHostCancelled = 1,      // the progress function asked to stop
    kHostOutOfMemory = 4,    // a block for the host could not be allocated
    kHostReadError = 8,      // the file or the member cannot be read
};

// Low three bits of `flag`: 0 means `buf` is a path; anything else, the
// archive is `len` bytes in memory at `buf`. The listing exports read both;
// GetFile only a path, since its `len` is the bitmap index.
inline constexpr uint32_t kFlagSourceMask = 0x7;
// Bits 8 to 10 of GetFile's `flag`: 0 asks for a disk file (not supported),
// anything else for a memory block.
inline constexpr uint32_t kFlagDestinationMask = 0x700;
// The destination value hosts pass for a memory block.
inline constexpr uint32_t kFlagToMemory = 0x100;

extern "C" {

PLAKT_EXPORT int32_t PLAKT_STDCALL GetPluginInfo(int32_t infoNo, char* buf, int32_t bufLen);
PLAKT_EXPORT int32_t PLAKT_STDCALL IsSupported(const char* fileName, uint32_t data);
PLAKT_EXPORT int32_t PLAKT_STDCALL GetArchiveInfo(const char* buf, int32_t len, uint32_t flag,
                                                  PlaktHandle* infoHandle);
PLAKT_EXPORT int32_t PLAKT_STDCALL GetFileInfo(const char* buf, int32_t len, const char* fileName,
                                               uint32_t flag, EntryInfo* info);
PLAKT_EXPORT int32_t PLAKT_STDCALL GetFile(const char* src, int32_t len, PlaktHandle* dest,
                                           uint32_t flag, ProgressCallback progress,
                                           int32_t userData);

}  // extern "C"
