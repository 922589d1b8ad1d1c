// libFuzzer entry point of the pictures harness.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plakt::fuzz::runPictures(data, size);
    return 0;
}
