// Paths that name something other than a regular file, such as a FIFO or a
// folder called "x.mbm": every export that reads a file refuses it as a read
// error at once. A FIFO without a writer would hold a reader that opened it
// the ordinary way waiting forever, so each call runs beside a watchdog
// that, should the call still be waiting, frees it by opening and closing
// the FIFO's other end, and the test then fails instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>

#include "plugin/plakt_api.h"
#include "tests/unit/temp_file.h"

namespace plakt {
namespace {

int32_t PLAKT_STDCALL neverCancel(int32_t, int32_t, int32_t) { return 0; }

// Runs `call`; if it has not returned after a long while, it is waiting on
// the FIFO at `fifo` (when there is one): a writer that comes and goes lets
// it go on. Returns the call's result and whether it had to be freed.
int32_t callFreeingAWaitingReader(const std::function<int32_t()>& call, const std::string& fifo, bool& waited) {
    std::future<int32_t> result = std::async(std::launch::async, call);
    waited = false;
    while (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        waited = true;
        const int writer = fifo.empty() ? -1 : open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    return result.get();
}

struct SpecialPath {
    const char* kind;
    bool (*make)(const std::string& path);
    void (*remove)(const std::string& path);
};

TEST(SpecialFiles, AnythingButARegularFileIsAReadErrorWithoutWaiting) {
    const SpecialPath cases[] = {
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
         [](const std::string& p) { unlink(p.c_str()); }},
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; },
         [](const std::string& p) { rmdir(p.c_str()); }},
    };
    for (const SpecialPath& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string path = testing::uniqueTempPath(".mbm");
        ASSERT_TRUE(c.make(path)) << "cannot make a " << c.kind << " at " << path;
        const std::string fifo = std::string(c.kind) == "fifo" ? path : std::string();
        const struct {
            const char* name;
            std::function<int32_t()> call;
        } exports[] = {
            {"GetArchiveInfo",
             [&] {
                 PlaktHandle list = nullptr;
                 const int32_t r = GetArchiveInfo(path.c_str(), 0, 0, &list);
                 std::free(list);
                 return r;
             }},
            {"GetFileInfo",
             [&] {
                 EntryInfo info{};
                 return GetFileInfo(path.c_str(), 0, "0.bmp", 0, &info);
             }},
            {"GetFile",
             [&] {
                 PlaktHandle image = nullptr;
                 const int32_t r = GetFile(path.c_str(), 0, &image, kFlagToMemory, neverCancel, 0);
                 std::free(image);
                 return r;
             }},
        };
        for (const auto& e : exports) {
            SCOPED_TRACE(e.name);
            bool waited = false;
            EXPECT_EQ(callFreeingAWaitingReader(e.call, fifo, waited), kHostReadError);
            EXPECT_FALSE(waited) << "the call waited for a writer of the " << c.kind;
        }
        c.remove(path);
    }
}

}  // namespace
}  // namespace plakt
