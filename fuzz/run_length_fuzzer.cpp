// libFuzzer entry point of the run_length harness.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plakt::fuzz::runRunLength(data, size);
    return 0;
}
