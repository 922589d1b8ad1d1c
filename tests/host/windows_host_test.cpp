// What only the real module in a Windows process can show: the calling
// convention, file sharing, extraction from several host threads at once,
// and a bitmap whose image no 32-bit process can hold.
#ifdef _WIN32

#include <windows.h>

#include <string>
#include <vector>

#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

using testing::makeBitmap;

// Flag passed to getFile in every extraction here; with it the image comes back as a block in the
// handle, which LocalSize measures and LocalFree releases below.
constexpr uint32_t kToMemory = 0x100;

#ifdef __i386__
int32_t __stdcall removesItsArguments(int32_t a, int32_t b) { return a + b; }
int32_t __cdecl leavesItsArguments(int32_t a, int32_t b) { return a - b; }

// Both functions take two 32-bit arguments, 8 bytes of stack. The __stdcall callee pops them,
// leaving 0; the __cdecl callee leaves both for the caller, so 8 remain. The results 7 + 5 = 12
// and 7 − 5 = 2 also show that the arguments arrived in order.
TEST(StackCheckTest, TellsCalleeCleanupFromCallerCleanup) {
    const uint32_t args[] = {7, 5};
    int32_t result = 0;
    EXPECT_EQ(stackLeftoverOf(reinterpret_cast<void*>(removesItsArguments), args, 2, &result), 0);
    EXPECT_EQ(result, 12);
    EXPECT_EQ(stackLeftoverOf(reinterpret_cast<void*>(leavesItsArguments), args, 2, &result), 8);
    EXPECT_EQ(result, 2);
}
#endif

// Extracts member `index` with no progress function; empty on failure.
Bytes extracted(const std::string& path, int32_t index) {
    PlaktHandle image = nullptr;
    if (getFile(path.c_str(), index, &image, kToMemory, nullptr, 0) != kHostOk || image == nullptr) return {};
    // LocalSize gives the block's own size, so the copy covers the whole image as the module
    // allocated it.
    const Bytes bytes = blockBytes(image, LocalSize(image));
    // A block the host cannot release counts as no image.
    return LocalFree(image) == nullptr ? bytes : Bytes{};
}

using WindowsHostTest = HostTest;

TEST_F(WindowsHostTest, AFileHeldOpenForWritingCanBeListedAndExtracted) {
    const std::string path = writeTempFile(
        "held_open.mbm", testing::writeFileStore({makeBitmap(6, 4, 24, 0), makeBitmap(5, 3, 8, 1, 1)}));
    // Taken before the file is held open, so it is the image extraction gives with no other handle
    // on the file.
    const Bytes reference = extracted(path, 1);
    ASSERT_EQ(reference.size(), extractedSize(5, 3));

    // This handle has write access, so any later open of the file, including the module's own in
    // the three calls below, succeeds only if it too allows write sharing.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    PlaktHandle list = nullptr;
    EXPECT_EQ(getArchiveInfo(path.c_str(), 0, 0, &list), kHostOk);
    if (list != nullptr) {
        // The listing holds one entry per member and then an all-zero entry that ends it, which is
        // why three entries are released for two bitmaps.
        EXPECT_STREQ(entryAt(list, 1).fileName, "1.bmp");
        EXPECT_TRUE(allZero(entryAt(list, 2)));
        releaseHandedBlock(list, 3 * sizeof(EntryInfo));
    }
    EntryInfo info;
    EXPECT_EQ(getFileInfo(path.c_str(), 0, "1.bmp", 0, &info), kHostOk);
    EXPECT_EQ(extracted(path, 1), reference);
    CloseHandle(held);
}

struct ThreadWork {
    std::string path;
    std::vector<Bytes> images;  // one per member, per round
};

// Three rounds over the three members push nine images, so image i is always member i % 3.
DWORD WINAPI extractEveryMember(LPVOID parameter) {
    ThreadWork& work = *static_cast<ThreadWork*>(parameter);
    for (int round = 0; round < 3; ++round)
        for (int32_t index = 0; index < 3; ++index) work.images.push_back(extracted(work.path, index));
    return 0;
}

TEST_F(WindowsHostTest, ThreadsExtractingAtOnceGetIdenticalImages) {
    const std::string path = writeTempFile(
        "threads.mbm", testing::writeFileStore({makeBitmap(64, 48, 24, 0, 4, 1), makeBitmap(80, 40, 8, 1, 1, 2),
                                                makeBitmap(33, 17, 16, 0, 3, 3)}));
    std::vector<Bytes> reference;
    for (int32_t index = 0; index < 3; ++index) {
        reference.push_back(extracted(path, index));
        ASSERT_FALSE(reference.back().empty());
    }
    constexpr int kThreads = 6;
    // Each thread gets its own ThreadWork, so no image vector is shared; `work` is not resized
    // after the threads start, which keeps the pointers handed to them valid.
    std::vector<ThreadWork> work(kThreads, ThreadWork{path, {}});
    std::vector<HANDLE> threads;
    for (ThreadWork& w : work) {
        HANDLE t = CreateThread(nullptr, 0, extractEveryMember, &w, 0, nullptr);
        ASSERT_NE(t, nullptr);
        threads.push_back(t);
    }
    // With TRUE, WAIT_OBJECT_0 means every one of the six threads ended within the 120-second
    // limit.
    EXPECT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, 120000), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    for (size_t t = 0; t < work.size(); ++t) {
        ASSERT_EQ(work[t].images.size(), 9u) << "thread " << t;
        for (size_t i = 0; i < work[t].images.size(); ++i)
            EXPECT_EQ(work[t].images[i], reference[i % 3]) << "thread " << t << " image " << i;
    }
}

TEST_F(WindowsHostTest, AnImageLargerThanTheProcessCanHoldIsAnAllocationFailure) {
    // 30000 x 30000 pixels make a 2.7 GB image, which the 32-bit size can
    // express but no 32-bit process can allocate.
    testing::BitmapSpec huge;
    // As a 24-bit BMP each 30000-pixel row takes 90000 bytes, so the image is 54 + 90000 × 30000 =
    // 2700000054 bytes: under 2^32, over 2^31.
    huge.width = 30000;
    huge.height = 30000;
    huge.bitsPerPixel = 8;
    huge.data = Bytes(4096, 0x40);  // plain data far shorter than the rows
    const std::string path = writeTempFile("over_two_gib.mbm", testing::writeFileStore({huge}));

    PlaktHandle list = nullptr;
    ASSERT_EQ(getArchiveInfo(path.c_str(), 0, 0, &list), kHostOk);
    // The listing gives the full size from the header alone, though only 4096 bytes of data are
    // stored.
    EXPECT_EQ(entryAt(list, 0).fileSize, extractedSize(30000, 30000));
    releaseHandedBlock(list, 2 * sizeof(EntryInfo));

    // A non-null handle value, so the last expectation shows that getFile writes null into the
    // handle on this failure instead of leaving what was there.
    PlaktHandle image = reinterpret_cast<PlaktHandle>(static_cast<uintptr_t>(0xDEAD0));
    EXPECT_EQ(getFile(path.c_str(), 0, &image, kToMemory, nullptr, 0), kHostOutOfMemory);
    EXPECT_EQ(image, nullptr);
}

}  // namespace
}  // namespace plakt::hosttest

#endif  // _WIN32
