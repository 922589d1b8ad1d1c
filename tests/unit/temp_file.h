// Fixture files for tests that read MBM files by path. Each file gets a name
// no other test process can choose (process id, test name, a counter), so
// ctest may run the suite's tests in parallel; it is removed on scope exit.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "mbm_writer/mbm_writer.h"

namespace plakt::testing {

// A path in the test temporary directory that no other test uses.
inline std::string uniqueTempPath(const char* suffix) {
    static int counter = 0;
    std::string name = "plakt";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name += std::string("-") + info->test_suite_name() + "-" + info->name();
    }
    for (char& c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) c = '_';
    return ::testing::TempDir() + name + "-" + std::to_string(getpid()) + "-" +
           std::to_string(++counter) + suffix;
}

class TempFile {
public:
    explicit TempFile(const Bytes& bytes) : path_(uniqueTempPath(".mbm")) {
        writeFileBytes(path_, bytes);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

}  // namespace plakt::testing
