// File access through the Windows kernel: ANSI path, shared for reading and
// writing but not for deletion, positional reads.
#include <windows.h>

#include "mbm/raw_file.h"

namespace plakt {

bool rawOpen(const char* path, RawFile& file, uint64_t& size) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Only a file on a disk has a size and bytes that stay where they are: a
    // named pipe, a console or a device named like an MBM file is refused
    // before anything is read from it, which could wait for a writer.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return false;
    }
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(h, &fileSize)) {
        CloseHandle(h);
        return false;
    }
    size = fileSize.QuadPart < 0 ? 0 : static_cast<uint64_t>(fileSize.QuadPart);
    file = h;
    return true;
}

uint32_t rawReadAt(RawFile file, uint64_t offset, void* destination, uint32_t length) {
    uint32_t total = 0;
    while (total < length) {
        OVERLAPPED at = {};
        const uint64_t where = offset + total;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(file), static_cast<char*>(destination) + total,
                      length - total, &got, &at) ||
            got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

bool rawSize(RawFile file, uint64_t& size) {
    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(static_cast<HANDLE>(file), &fileSize) || fileSize.QuadPart < 0) return false;
    size = static_cast<uint64_t>(fileSize.QuadPart);
    return true;
}

void rawClose(RawFile file) { CloseHandle(static_cast<HANDLE>(file)); }

}  // namespace plakt
