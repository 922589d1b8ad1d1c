// libFuzzer entry point of the image_writer harness.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plakt::fuzz::runImageWriter(data, size);
    return 0;
}
