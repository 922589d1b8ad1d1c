// The host-level suite's entry point. The module is named by --module=PATH
// (or PLAKT_MODULE), else this build's module file name; it is loaded once,
// as a host would, before the first test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace {

std::string modulePath(int argc, char** argv) {
    std::string path = plakt::host::defaultModuleName();
    if (const char* fromEnvironment = std::getenv("PLAKT_MODULE")) path = fromEnvironment;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--module=", 9) == 0) path = argv[i] + 9;
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery) needs no module.
    if (!GTEST_FLAG_GET(list_tests)) plakt::hosttest::loadModuleUnderTest(modulePath(argc, argv));
    const int result = RUN_ALL_TESTS();
    plakt::hosttest::unloadModuleUnderTest();
    plakt::hosttest::removeTempFolder();
    return result;
}
