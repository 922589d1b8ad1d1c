// The bundled sample files are exactly what their recipe makes today, so
// that they can always be regenerated with plakt-make-sample.
#include <gtest/gtest.h>

#include "samples/sample_recipe.h"

namespace {

using plakt::testing::Bytes;

struct SampleCase {
    const char* file;
    Bytes (*recipe)();
};

TEST(BundledSample, CommittedFilesEqualTheRecipe) {
    const SampleCase cases[] = {
        {"sample.mbm", plakt::samples::fileStoreSample},
        {"sample-rom.mbm", plakt::samples::romSample},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes committed = plakt::testing::readFileBytes(std::string(PLAKT_SAMPLES_DIR) + "/" + c.file);
        ASSERT_FALSE(committed.empty()) << "missing; run plakt-make-sample samples";
        EXPECT_TRUE(committed == c.recipe()) << "differs from the recipe; run plakt-make-sample samples";
    }
}

}  // namespace
