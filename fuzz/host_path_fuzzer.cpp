// libFuzzer entry point of the host_path harness.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plakt::fuzz::runHostPath(data, size);
    return 0;
}
