// libFuzzer entry point of the epoc_store harness.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plakt::fuzz::runEpocStore(data, size);
    return 0;
}
