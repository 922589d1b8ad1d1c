// GetFile: any non-zero return of the progress function cancels, at each of
// its three calls; not only 1.
#include <climits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/progress_recorder.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

// Flag passed to getFile. With it the result comes back through the handle, which the host later
// releases.
constexpr uint32_t kToMemory = 0x100;
constexpr int32_t kUserData = 0x0C0FFEE;
// A handle value getFile would never produce. Seeing it afterwards shows that getFile did not
// write to image.
PlaktHandle const kUntouched = reinterpret_cast<PlaktHandle>(static_cast<uintptr_t>(0xDEAD0));

struct CancelValue {
    const char* name;
    int32_t value;
};

void PrintTo(const CancelValue& c, std::ostream* out) { *out << c.value; }

// Every value is non-zero. INT32_MIN has only its high bit set, and 0x100 has an all-zero low
// byte, so a return value cut down to a byte would read as zero.
const CancelValue kCancelValues[] = {
    {"minus_one", -1}, {"two", 2}, {"high_bit_only", INT32_MIN}, {"largest", INT32_MAX}, {"above_a_byte", 0x100},
};

class CancelValueTest : public HostTest,
                        public ::testing::WithParamInterface<std::tuple<CancelValue, int32_t>> {};

TEST_P(CancelValueTest, AnyNonZeroReturnCancels) {
    const CancelValue& cancel = std::get<0>(GetParam());
    const int32_t call = std::get<1>(GetParam());
    const std::string path =
        writeTempFile("cancel_value.mbm", testing::writeFileStore({testing::makeBitmap(3, 2, 24, 0)}));
    ProgressScript& script = resetProgress();
    script.cancelAtCall = call;
    script.cancelValue = cancel.value;

    PlaktHandle image = kUntouched;
    EXPECT_EQ(getFile(path.c_str(), 0, &image, kToMemory, recordingProgress, kUserData), kHostCancelled);
    std::vector<ProgressCall> expected;
    // The calls are recorded up to and including the cancelling one, with none after it. Each has
    // a total of 2 and the given user data. For example, cancelling at call 1 expects calls 0 and
    // 1.
    for (int32_t num = 0; num <= call; ++num) expected.push_back({num, 2, kUserData});
    EXPECT_EQ(progressScript().calls, expected);
    // Cancelling at call 0 or 1 comes before the image exists, so the handle must stay as it was.
    if (call < 2) {
        EXPECT_EQ(image, kUntouched);
        return;
    }
    // Cancelled after the work: the finished image is the host's to release.
    ASSERT_NE(image, kUntouched);
    ASSERT_NE(image, nullptr);
    // The size passed must match the 3 by 2 bitmap written above.
    releaseHandedBlock(image, extractedSize(3, 2));
}

std::string cancelCaseName(const ::testing::TestParamInfo<std::tuple<CancelValue, int32_t>>& param) {
    return std::string(std::get<0>(param.param).name) + "_at_call_" + std::to_string(std::get<1>(param.param));
}

// Five values times three calls gives fifteen cases, named like minus_one_at_call_2.
INSTANTIATE_TEST_SUITE_P(Returns, CancelValueTest,
                         ::testing::Combine(::testing::ValuesIn(kCancelValues), ::testing::Values(0, 1, 2)),
                         cancelCaseName);

}  // namespace
}  // namespace plakt::hosttest
