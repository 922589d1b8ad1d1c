// Writes the bundled sample files from their recipe:
//   plakt-make-sample DIR   ->  DIR/sample.mbm, DIR/sample-rom.mbm
#include <cstdio>
#include <string>

#include "samples/sample_recipe.h"

namespace {

bool writeAll(const std::string& path, const plakt::testing::Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and a failed fclose also counts, since buffered
    // bytes are only flushed at that point.
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means a usage error and 1 means a file that could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: plakt-make-sample DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        plakt::testing::Bytes bytes;
    } files[] = {
        {"sample.mbm", plakt::samples::fileStoreSample()},
        {"sample-rom.mbm", plakt::samples::romSample()},
    };
    // Files are written in table order, and the first failure ends the run, leaving any earlier
    // file in place.
    for (const auto& file : files) {
        const std::string path = dir + "/" + file.name;
        if (!writeAll(path, file.bytes)) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
        // %zu matches the size_t that size() returns.
        std::printf("%s: %zu bytes\n", path.c_str(), file.bytes.size());
    }
    return 0;
}
