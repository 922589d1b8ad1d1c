// Files of a few hundred bytes whose headers claim gigabytes, listed and
// extracted through the exports: the results are the ordinary ones, and
// nothing of the claimed size is ever asked of the allocator.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugin/plakt_api.h"
#include "mbm_writer/mbm_writer.h"
#include "tests/unit/allocation_probe.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

using testing::BitmapSpec;
using testing::Bytes;
using testing::TempFile;

// Far below any claim in the table, far above what the files justify (the
// largest legitimate block is a list of a few dozen records).
constexpr size_t kAllocationBound = 1u << 20;
// The address space a child gets when the allocation hooks are missing.
constexpr rlim_t kChildAddressSpace = rlim_t{256} << 20;

void put32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

BitmapSpec smallPlain() { return testing::makeBitmap(5, 3, 8, 0); }

// A bitmap whose dimensions claim the decoded image, with a few coded bytes.
BitmapSpec claimedCoded(int32_t bitsPerPixel, int32_t compression) {
    BitmapSpec recipe = testing::makeBitmap(4, 2, bitsPerPixel, 0, compression);
    recipe.width = 60000;
    recipe.height = 60000;
    return recipe;
}

Bytes storedLengthTwoGigabytes(bool rom) {
    BitmapSpec recipe = smallPlain();
    recipe.bitmapSize = INT32_MAX;
    return rom ? testing::writeRomImage({recipe}) : testing::writeFileStore({recipe});
}

Bytes romCountOf(int32_t count) {
    Bytes bytes = testing::writeRomImage({smallPlain()});
    put32(bytes, 4, static_cast<uint32_t>(count));
    return bytes;
}

Bytes fileStoreCountOf(int32_t count) {
    Bytes bytes = testing::writeFileStore({smallPlain()});
    uint32_t directory = 0;
    std::memcpy(&directory, &bytes[16], 4);
    put32(bytes, directory, static_cast<uint32_t>(count));
    return bytes;
}

struct ClaimCase {
    const char* name;
    Bytes file;
    int32_t index;            // the member asked for by name and by GetFile
    bool listsMemberZero;     // bitmap 0 is sound and must head the list
    int32_t fileInfoResult;
    int32_t getFileResult;
};

std::vector<ClaimCase> claimCases() {
    return {
        {"file-store stored length of 2 GB", storedLengthTwoGigabytes(false), 0, false, kHostReadError, kHostReadError},
        {"ROM stored length of 2 GB", storedLengthTwoGigabytes(true), 0, false, kHostReadError, kHostReadError},
        // Decoded sizes beyond 32 bits, and within 32 bits but beyond what
        // the coded bytes can expand to.
        {"8-bit coded 60000 x 60000", testing::writeFileStore({claimedCoded(8, 1)}), 0, false, kHostReadError, kHostReadError},
        {"24-bit coded 60000 x 60000", testing::writeRomImage({claimedCoded(24, 4)}), 0, false, kHostReadError, kHostReadError},
        {"1-bit coded 60000 x 60000", testing::writeFileStore({claimedCoded(1, 1)}), 0, false, kHostReadError, kHostReadError},
        {"16-bit coded 60000 x 60000", testing::writeFileStore({claimedCoded(16, 3)}), 0, false, kHostReadError, kHostReadError},
        // Exactly the size limit (1 GiB decoded; a BMP image of 768 MiB that
        // a 32-bit host could allocate) from a file of about a hundred
        // bytes: the stored bytes cannot fill it, so GetFile gives 8 before
        // allocating anything.
        {"32-bit coded 16384 x 16384, 1 GiB", [] {
             BitmapSpec recipe = testing::makeBitmap(4, 2, 32, 0, 6);
             recipe.width = 16384;
             recipe.height = 16384;
             return testing::writeFileStore({recipe});
         }(), 0, false, kHostReadError, kHostReadError},
        {"8-bit coded 32768 x 32768, 1 GiB", [] {
             BitmapSpec recipe = testing::makeBitmap(4, 2, 8, 1, 1);
             recipe.width = 32768;
             recipe.height = 32768;
             return testing::writeRomImage({recipe});
         }(), 0, false, kHostReadError, kHostReadError},
        // Plain data is used as stored; its image would exceed 32 bits, so
        // extraction alone fails, as an allocation failure.
        {"plain 60000 x 60000", [] {
             BitmapSpec recipe = smallPlain();
             recipe.width = 60000;
             recipe.height = 60000;
             return testing::writeFileStore({recipe});
         }(), 0, true, kHostOk, kHostOutOfMemory},
        {"ROM count of 500 million", romCountOf(500000000), 499999999, true, kHostReadError, kHostReadError},
        {"file-store count of 2^31 - 1", fileStoreCountOf(INT32_MAX), INT32_MAX - 1, true, kHostReadError, kHostReadError},
    };
}

int32_t PLAKT_STDCALL neverCancel(int32_t, int32_t, int32_t) { return 0; }

// The exports on one file; returns a description of the first unexpected result.
std::string exerciseExports(const ClaimCase& c, const char* path) {
    PlaktHandle list = nullptr;
    if (GetArchiveInfo(path, 0, 0, &list) != kHostOk || list == nullptr) return "listing failed";
    const EntryInfo* first = static_cast<const EntryInfo*>(list);
    const bool listedZero = first->method[0] != 0 && std::strcmp(first->fileName, "0.bmp") == 0;
    std::free(list);
    if (listedZero != c.listsMemberZero) return "bitmap 0 listed wrongly";

    EntryInfo info = {};
    const std::string name = std::to_string(c.index) + ".bmp";
    if (GetFileInfo(path, 0, name.c_str(), 0, &info) != c.fileInfoResult) return "GetFileInfo result";

    PlaktHandle image = nullptr;
    const int32_t result = GetFile(path, c.index, &image, 0x100, neverCancel, 0);
    std::free(image);
    if (result != c.getFileResult) return "GetFile result " + std::to_string(result);
    return "";
}

// Without allocation hooks the bound is enforced instead: the exports run in
// a child whose address space is capped well below every claim.
std::string exerciseInCappedChild(const ClaimCase& c, const char* path) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit cap = {kChildAddressSpace, kChildAddressSpace};
        setrlimit(RLIMIT_AS, &cap);
        _exit(exerciseExports(c, path).empty() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "could not run the child";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "child failed under the address-space cap";
}

TEST(HostResourceBounds, ClaimedGigabytesGiveOrdinaryResultsWithoutLargeAllocations) {
    for (const ClaimCase& c : claimCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 1000u) << "fixtures stay tiny";
        TempFile file(c.file);
        testing::AllocationProbe probe;
        if (probe.available()) {
            EXPECT_EQ(exerciseExports(c, file.path()), "");
            EXPECT_LT(probe.largestRequest(), kAllocationBound) << "allocated what the header claims";
        } else {
            EXPECT_EQ(exerciseInCappedChild(c, file.path()), "");
        }
    }
}

}  // namespace
}  // namespace plakt
