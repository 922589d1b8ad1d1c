// The fuzz harnesses as plain functions. Each takes one arbitrary input,
// drives one entry point of the module with it and checks what must hold for
// every input; a broken property aborts with a message. The same functions
// are the bodies of the libFuzzer targets (clang) and of the replay test of
// the normal build, which runs every seed and every saved crash through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plakt::fuzz {

// The input as an MBM file in memory: list it, describe a few members by
// name, extract every listed member with a progress function, release every
// block, all through the code behind the exports.
void runHostPath(const uint8_t* data, size_t size);

// One run-length decoder on raw coded bytes, or the whole decompression step
// of a loaded bitmap; the first input bytes choose which, and the sizes.
void runRunLength(const uint8_t* data, size_t size);

// Pixel decoding and the BMP writer on a header and pixel buffer taken from
// the input.
void runImageWriter(const uint8_t* data, size_t size);

// The input as an EPOC file beside MBM (AIF, Sketch, a document): what it
// is, where its pictures lie, and every picture rendered in each view.
void runEpocStore(const uint8_t* data, size_t size);

// A BMP or PNG picture as the writing commands read it, then packed,
// stored, laid out and read back.
void runPictures(const uint8_t* data, size_t size);

struct Target {
    const char* name;  // also the folder of its seeds and regressions
    void (*run)(const uint8_t* data, size_t size);
};

inline constexpr Target kTargets[] = {
    {"host_path", runHostPath},
    {"run_length", runRunLength},
    {"image_writer", runImageWriter},
    {"epoc_store", runEpocStore},
    {"pictures", runPictures},
};

}  // namespace plakt::fuzz
