// The module driven the way third-party hosts call it: recognition by the
// bare extension, the archive listed from memory (the file mapped or read by
// the host) and then extracted by path, the list walked to its first empty
// method, the listed file size taken as the block's length, and the module
// loaded and unloaded around every single call.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "loader/loaded_module.h"
#include "tests/host/entry_checks.h"
#include "tests/host/module_under_test.h"
#include "tests/host/test_files.h"

namespace plakt::hosttest {
namespace {

using testing::BitmapSpec;
using testing::makeBitmap;

constexpr uint32_t kToMemory = 0x100;
// 2001-09-09 01:46:40 UTC: a 2001 date in every time zone.
constexpr int64_t kFileTime = 1000000000;
constexpr uint8_t kCallerFill = 0xA5;

// An archive's bytes as a host holds them in memory, placed so that the byte
// after the last one is an unreadable page: reading past `len` faults.
class GuardedArchive {
public:
    explicit GuardedArchive(const Bytes& bytes) : size_(bytes.size()) {
        const size_t page = pageSize();
        const size_t dataPages = (size_ + page - 1) / page;
        mappedBytes_ = (dataPages + 1) * page;
#ifdef _WIN32
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, mappedBytes_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr) VirtualProtect(base_ + dataPages * page, page, PAGE_NOACCESS, &old);
#else
        void* mapped = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
        if (base_ != nullptr) mprotect(base_ + dataPages * page, page, PROT_NONE);
#endif
        if (base_ != nullptr && size_ != 0) std::memcpy(data(), bytes.data(), size_);
    }
    ~GuardedArchive() {
#ifdef _WIN32
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_ != nullptr) munmap(base_, mappedBytes_);
#endif
    }
    GuardedArchive(const GuardedArchive&) = delete;
    GuardedArchive& operator=(const GuardedArchive&) = delete;

    bool ok() const { return base_ != nullptr; }
    // Ends right at the unreadable page.
    const char* data() const {
        const size_t page = pageSize();
        return reinterpret_cast<const char*>(base_ + (size_ + page - 1) / page * page - size_);
    }
    char* data() { return const_cast<char*>(static_cast<const GuardedArchive&>(*this).data()); }
    int32_t len() const { return static_cast<int32_t>(size_); }

private:
    static size_t pageSize() {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    size_t size_;
    size_t mappedBytes_ = 0;
    uint8_t* base_ = nullptr;
};

// Releases a block the way hosts of this convention do: unlock, then free.
void releaseAsHostsDo(PlaktHandle block, size_t listedSize) {
#ifdef _WIN32
    EXPECT_GE(LocalSize(block), listedSize) << "the block is shorter than listed";
    LocalUnlock(block);
    EXPECT_EQ(LocalFree(block), nullptr) << "the host cannot free the block";
#else
    releaseHandedBlock(block, listedSize);
#endif
}

// The records of a list up to the first whose method begins with 0, as
// hosts walk it, then the list released.
std::vector<EntryInfo> walkList(PlaktHandle list) {
    std::vector<EntryInfo> records;
    if (list == nullptr) return records;
    for (size_t i = 0;; ++i) {
        const EntryInfo entry = entryAt(list, i);
        if (entry.method[0] == '\0') break;
        records.push_back(entry);
    }
    releaseAsHostsDo(list, (records.size() + 1) * sizeof(EntryInfo));
    return records;
}

struct Listing {
    int32_t result = 0;
    bool handleTouched = false;
    std::vector<EntryInfo> records;
};

Listing listArchive(const char* buf, int32_t len, uint32_t flag) {
    PlaktHandle sentinel = reinterpret_cast<PlaktHandle>(0x1234);
    PlaktHandle list = sentinel;
    Listing listing;
    listing.result = getArchiveInfo(buf, len, flag, &list);
    listing.handleTouched = list != sentinel;
    if (listing.result == kHostOk) listing.records = walkList(list);
    return listing;
}

Bytes recordBytes(const EntryInfo& entry) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&entry);
    return Bytes(bytes, bytes + sizeof entry);
}

// A record as read from a file, with the time stamp an archive in memory
// has instead (it has no file time).
EntryInfo withoutFileTime(EntryInfo entry) {
    EXPECT_EQ(entry.timestamp, static_cast<int32_t>(kFileTime));
    entry.timestamp = 0;
    return entry;
}

Bytes cutAt(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<BitmapSpec> mixedBitmaps() {
    return {makeBitmap(10, 3, 8, 0), makeBitmap(3, 2, 24, 0, 4, 2), makeBitmap(7, 5, 1, 0, 0, 3),
            makeBitmap(10, 3, 32, 0, 6, 4), makeBitmap(9, 1, 4, 1, 1, 5), makeBitmap(6, 2, 12, 0, 2, 7)};
}

struct ArchiveCase {
    const char* name;
    Bytes bytes;
    int32_t expected;  // the listing's result
};

std::vector<ArchiveCase> archiveCases() {
    const Bytes store = testing::writeFileStore(mixedBitmaps());
    return {
        {"file_store", store, kHostOk},
        {"rom_image", testing::writeRomImage(mixedBitmaps()), kHostOk},
        {"middle_damaged",
         testing::writeFileStore({makeBitmap(4, 4, 8, 0), damaged(makeBitmap(4, 4, 8, 0)), makeBitmap(2, 3, 8, 1, 1)}),
         kHostOk},
        {"all_damaged", testing::writeFileStore({damaged(makeBitmap(4, 4, 8, 0))}), kHostOk},
        {"cut_in_the_pixels", cutAt(store, store.size() / 2), kHostReadError},
        {"cut_in_the_header", cutAt(store, 10), kHostReadError},
        {"no_bitmaps", testing::writeFileStore({}), kHostReadError},
        {"empty", {}, kHostReadError},
        {"text", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'M', 'B', 'M'}, kHostReadError},
    };
}

class MemoryArchiveTest : public HostTest, public ::testing::WithParamInterface<ArchiveCase> {};

// The same bytes give the same list and the same results whether the host
// names the file or offers its bytes, whatever the low flag bits say.
TEST_P(MemoryArchiveTest, ListsAsTheSameFileWould) {
    const ArchiveCase& c = GetParam();
    const std::string path = writeTempFile(std::string(c.name) + ".mbm", c.bytes);
    ASSERT_TRUE(setLastWriteTime(path, kFileTime));
    GuardedArchive memory(c.bytes);
    ASSERT_TRUE(memory.ok());

    const Listing fromFile = listArchive(path.c_str(), 0, 0);
    // Where the file gives a list, a cut file's (its header is read) does
    // not: the table's expectation pins both.
    EXPECT_EQ(fromFile.result, c.expected);
    for (uint32_t flag : {1u, 2u, 3u, 7u, 0x101u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("flag " + std::to_string(flag));
        const Listing fromMemory = listArchive(memory.data(), memory.len(), flag);
        ASSERT_EQ(fromMemory.result, fromFile.result);
        EXPECT_EQ(fromMemory.handleTouched, fromFile.handleTouched);
        ASSERT_EQ(fromMemory.records.size(), fromFile.records.size());
        for (size_t i = 0; i < fromFile.records.size(); ++i)
            EXPECT_EQ(recordBytes(fromMemory.records[i]), recordBytes(withoutFileTime(fromFile.records[i])))
                << "record " << i;
    }
}

TEST_P(MemoryArchiveTest, DescribesMembersAsTheSameFileWould) {
    const ArchiveCase& c = GetParam();
    const std::string path = writeTempFile(std::string(c.name) + "_info.mbm", c.bytes);
    ASSERT_TRUE(setLastWriteTime(path, kFileTime));
    GuardedArchive memory(c.bytes);
    ASSERT_TRUE(memory.ok());
    for (const char* name : {"0.bmp", "1.bmp", "2", "5.png", "6.bmp", "-1.bmp", "none"}) {
        SCOPED_TRACE(name);
        EntryInfo fromFile;
        EntryInfo fromMemory;
        std::memset(&fromFile, kCallerFill, sizeof fromFile);
        std::memset(&fromMemory, kCallerFill, sizeof fromMemory);
        const int32_t fileResult = getFileInfo(path.c_str(), 0, name, 0, &fromFile);
        ASSERT_EQ(getFileInfo(memory.data(), memory.len(), name, 1, &fromMemory), fileResult);
        const EntryInfo expected = fileResult == kHostOk ? withoutFileTime(fromFile) : fromFile;
        EXPECT_EQ(recordBytes(fromMemory), recordBytes(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, MemoryArchiveTest, ::testing::ValuesIn(archiveCases()), CaseName());

using MemoryArgumentTest = HostTest;

// A host's length that names no span of memory reads nothing: read error,
// the handle and the record untouched.
TEST_F(MemoryArgumentTest, ANegativeOrMissingSpanIsAReadError) {
    GuardedArchive memory(testing::writeFileStore({makeBitmap(2, 2, 8, 0)}));
    ASSERT_TRUE(memory.ok());
    struct Case {
        const char* name;
        const char* buf;
        int32_t len;
    };
    const Case cases[] = {{"negative length", memory.data(), -1},
                          {"most negative length", memory.data(), INT32_MIN},
                          {"null buffer", nullptr, memory.len()},
                          {"nothing", memory.data(), 0}};
    for (const Case& c : cases) {
        const Listing listing = listArchive(c.buf, c.len, 1);
        EXPECT_EQ(listing.result, kHostReadError) << c.name;
        EXPECT_FALSE(listing.handleTouched) << c.name;
        EntryInfo info;
        std::memset(&info, kCallerFill, sizeof info);
        EXPECT_EQ(getFileInfo(c.buf, c.len, "0.bmp", 1, &info), kHostReadError) << c.name;
        EXPECT_EQ(info.position, 0xA5A5A5A5u) << c.name << ": the record was written";
    }
}

// An image viewer's own loader: it asks with the bare extension, lists the
// mapped file, walks the list to the first empty method, then extracts each
// member by path with its listed position and takes the listed file size as
// the length of the block it receives.
TEST_F(MemoryArgumentTest, AViewerListsFromMemoryAndExtractsByPath) {
    const std::vector<BitmapSpec> bitmaps = {makeBitmap(5, 3, 24, 0), damaged(makeBitmap(4, 4, 8, 0)),
                                             makeBitmap(7, 2, 12, 0, 2, 3), makeBitmap(1, 9, 1, 0, 1, 4)};
    const Bytes file = testing::writeFileStore(bitmaps);
    const std::string path = writeTempFile("viewer.mbm", file);
    GuardedArchive mapped(file);
    ASSERT_TRUE(mapped.ok());

    ASSERT_EQ(isSupported(".mbm", 0), 1);
    const Listing listing = listArchive(mapped.data(), mapped.len(), 1);
    ASSERT_EQ(listing.result, kHostOk);
    // The damaged bitmap is left out; the members after it keep their positions.
    ASSERT_EQ(listing.records.size(), 3u);
    const uint32_t positions[] = {0, 2, 3};
    for (size_t i = 0; i < listing.records.size(); ++i) {
        const EntryInfo& member = listing.records[i];
        const BitmapSpec& recipe = bitmaps[positions[i]];
        SCOPED_TRACE(member.fileName);
        EXPECT_EQ(member.position, positions[i]);
        EXPECT_EQ(member.fileSize, extractedSize(recipe.width, recipe.height));

        PlaktHandle image = nullptr;
        ASSERT_EQ(getFile(path.c_str(), static_cast<int32_t>(member.position), &image, kToMemory, nullptr, 0),
                  kHostOk);
        ASSERT_NE(image, nullptr);
        const Bytes bmp = blockBytes(image, member.fileSize);
        releaseAsHostsDo(image, member.fileSize);
        auto le32 = [&bmp](size_t at) {
            return static_cast<uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24);
        };
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(le32(2), member.fileSize) << "the image's own size";
        EXPECT_EQ(le32(18), static_cast<uint32_t>(recipe.width));
        EXPECT_EQ(le32(22), static_cast<uint32_t>(recipe.height));
    }
    // Extraction stays by path: a position is no offset into the host's memory.
    PlaktHandle untouched = nullptr;
    EXPECT_EQ(getFile(mapped.data(), 0, &untouched, kToMemory | 1, nullptr, 0), kHostNotSupported);
    EXPECT_EQ(untouched, nullptr);
}

// What the process holds that a call could leave behind.
struct ProcessResources {
    int64_t handles = 0;  // open handles (Windows; Wine counts none) or file descriptors
    // Windows only (0 natively, where the leak sanitizer checks memory at
    // exit): the private memory committed in the address space, and the
    // bytes in use in every heap of the process, LocalAlloc's and the C
    // runtime's among them. Both are what the process itself holds; the
    // process's PagefileUsage is not used, since under Wine it also grows
    // with the emulator's and the loader's own bookkeeping for each load.
    int64_t committedBytes = 0;
    int64_t heapBytes = 0;
};

#ifdef _WIN32
int64_t privateCommittedBytes() {
    int64_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += static_cast<int64_t>(region.RegionSize);
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

int64_t heapBytesInUse() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    int64_t total = 0;
    for (DWORD i = 0; i < count && i < 256; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += static_cast<int64_t>(entry.cbData);
        HeapUnlock(heaps[i]);
    }
    return total;
}
#endif

ProcessResources processResources() {
    ProcessResources now;
#ifdef _WIN32
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) now.handles = handles;
    now.committedBytes = privateCommittedBytes();
    now.heapBytes = heapBytesInUse();
#else
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) ++now.handles;
        closedir(fds);
    }
#endif
    return now;
}

// True when nothing holds `path` open: on Windows an open handle of the
// module's would refuse a caller that shares nothing.
bool nobodyHoldsOpen(const std::string& path) {
#ifdef _WIN32
    HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (exclusive == INVALID_HANDLE_VALUE) return false;
    CloseHandle(exclusive);
#else
    (void)path;
#endif
    return true;
}

// True when the module file at `path` is no longer mapped in the process.
bool unloaded(const std::string& path) {
#ifdef _WIN32
    return GetModuleHandleA(path.c_str()) == nullptr;
#else
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) dlclose(still);
    return still == nullptr;
#endif
}

// One host call on a freshly loaded module, everything it hands over released.
void oneCall(const host::LoadedModule& module, int step, const std::string& path, const GuardedArchive& memory) {
    PlaktHandle block = nullptr;
    EntryInfo info;
    char text[64];
    switch (step % 6) {
    case 0:
        EXPECT_EQ(module.getPluginInfo(1, text, sizeof text), 28);
        break;
    case 1:
        EXPECT_EQ(module.isSupported(".mbm", 0), 1);
        break;
    case 2:
        ASSERT_EQ(module.getArchiveInfo(memory.data(), memory.len(), 1, &block), kHostOk);
        EXPECT_EQ(walkList(block).size(), 2u);
        break;
    case 3:
        ASSERT_EQ(module.getArchiveInfo(path.c_str(), 0, 0, &block), kHostOk);
        EXPECT_EQ(walkList(block).size(), 2u);
        break;
    case 4:
        EXPECT_EQ(module.getFileInfo(memory.data(), memory.len(), "1.bmp", 1, &info), kHostOk);
        break;
    default:
        ASSERT_EQ(module.getFile(path.c_str(), 1, &block, kToMemory, nullptr, 0), kHostOk);
        releaseAsHostsDo(block, extractedSize(48, 32));
        break;
    }
}

using ModuleLifetimeTest = HostTest;

// A copy of the module file of its own, so that unloading it really unloads
// it (the suite keeps the module under test loaded).
std::string privateCopyOf(const std::string& module, const std::string& name) {
    const std::string copy = tempPath(name);
    std::error_code error;
    std::filesystem::copy_file(module, copy, std::filesystem::copy_options::overwrite_existing, error);
    return error ? std::string() : copy;
}

// Loads the module at `path`, makes call `cycle` (when `call` is given) and
// unloads it again, `warmUp + cycles` times; returns what the process gained
// over the last `cycles` of them.
template <typename Call>
ProcessResources growthOverCycles(const std::string& path, int warmUp, int cycles, Call call) {
    ProcessResources before;
    for (int cycle = 0; cycle < warmUp + cycles; ++cycle) {
        if (cycle == warmUp) before = processResources();
        host::LoadedModule module;
        std::string why;
        if (!host::loadModule(path, module, why)) {
            ADD_FAILURE() << why;
            return {};
        }
        call(module, cycle);
        host::unloadModule(module);
        if (::testing::Test::HasFatalFailure()) return {};
        if (!unloaded(path)) {
            ADD_FAILURE() << "cycle " << cycle << ": " << path << " stayed loaded";
            return {};
        }
    }
    const ProcessResources after = processResources();
    return {after.handles - before.handles, after.committedBytes - before.committedBytes,
            after.heapBytes - before.heapBytes};
}

// Hosts that load the module around every call: each load starts clean and
// each unload leaves no handle and no memory behind. What the loader keeps
// for a load is measured with a module that does nothing, linked as the real
// one is, cycled as often in the same process; the real module, called once
// per load, may keep no more than that and a small margin.
TEST_F(ModuleLifetimeTest, LoadingAndUnloadingAroundEveryCallLeavesNothingBehind) {
    const std::filesystem::path module = moduleUnderTestPath();
    const std::string copy = privateCopyOf(module.string(), std::string("cycled-") + host::defaultModuleName());
    const std::string baseline =
        privateCopyOf((module.parent_path() / PLAKT_BASELINE_MODULE).string(), PLAKT_BASELINE_MODULE);
    ASSERT_FALSE(copy.empty()) << "cannot copy " << module;
    ASSERT_FALSE(baseline.empty()) << "cannot copy the baseline module " PLAKT_BASELINE_MODULE
                                   << " from beside " << module;
    const Bytes file = testing::writeFileStore({makeBitmap(20, 10, 8, 0, 1), makeBitmap(48, 32, 32, 0, 6, 2)});
    const std::string path = writeTempFile("cycled.mbm", file);
    GuardedArchive memory(file);
    ASSERT_TRUE(memory.ok());

    constexpr int kWarmUp = 24;
    constexpr int kCycles = 240;
    const ProcessResources loader =
        growthOverCycles(baseline, kWarmUp, kCycles, [](const host::LoadedModule& loaded, int) {
            char text[64];
            loaded.getPluginInfo(1, text, sizeof text);
        });
    ASSERT_FALSE(HasFailure());
    const ProcessResources gained =
        growthOverCycles(copy, kWarmUp, kCycles, [&](const host::LoadedModule& loaded, int cycle) {
            oneCall(loaded, cycle, path, memory);
        });
    if (HasFatalFailure()) return;
    EXPECT_EQ(gained.handles, 0) << "handles or descriptors left open";
    EXPECT_TRUE(nobodyHoldsOpen(path)) << "the archive is still open";
    // A read buffer left behind per call would be 20 MiB over these cycles,
    // an image block 180 KiB.
    constexpr int64_t kMargin = 64 * 1024;
    EXPECT_LE(gained.committedBytes, loader.committedBytes + kMargin)
        << "memory committed and not given back (the loader alone: " << loader.committedBytes << " bytes)";
    EXPECT_LE(gained.heapBytes, loader.heapBytes + kMargin)
        << "heap blocks left behind (the loader alone: " << loader.heapBytes << " bytes)";
}

}  // namespace
}  // namespace plakt::hosttest
