// The library's one-pass listing (listMembers) against its members one at a
// time: every listable bitmap handed over once, with the facts
// describeMember gives and the status checkMember gives, whatever the
// directory names (repeated records, records inside other records' coded
// data, entries that lead nowhere, damaged data).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbm/little_endian.h"
#include "mbm_writer/mbm_writer.h"
#include "plakt/plakt.h"
#include "tests/unit/overlapping_records.h"

namespace plakt {
namespace {

using testing::BitmapSpec;
using testing::Bytes;

struct Listed {
    int calls = 0;
    MemberFacts facts;
    Status status = kStatusOk;
};

void takeListed(void* context, const MemberFacts& facts, Status status) {
    std::vector<Listed>& listed = *static_cast<std::vector<Listed>*>(context);
    ASSERT_GE(facts.index, 0);
    ASSERT_LT(static_cast<size_t>(facts.index), listed.size());
    Listed& entry = listed[static_cast<size_t>(facts.index)];
    ++entry.calls;
    entry.facts = facts;
    entry.status = status;
}

void expectSameFacts(const MemberFacts& a, const MemberFacts& b) {
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.colourFlag, b.colourFlag);
    EXPECT_EQ(a.palette, b.palette);
    EXPECT_EQ(a.coding, b.coding);
    EXPECT_EQ(a.alpha, b.alpha);
    EXPECT_EQ(a.twipsWidth, b.twipsWidth);
    EXPECT_EQ(a.twipsHeight, b.twipsHeight);
    EXPECT_EQ(a.storedSize, b.storedSize);
    EXPECT_EQ(a.dataLength, b.dataLength);
    EXPECT_EQ(a.dataOffset, b.dataOffset);
    EXPECT_EQ(a.imageSize, b.imageSize);
    EXPECT_EQ(a.imageFits, b.imageFits);
    EXPECT_EQ(a.recordRead, b.recordRead);
    EXPECT_EQ(a.dataShort, b.dataShort);
}

// The file with directory entry `entry` (of a file store) set to `offset`.
Bytes withEntry(Bytes bytes, uint32_t entry, uint32_t offset) {
    const uint32_t directory = readLe32(bytes.data() + 16);
    writeLe32(bytes.data() + directory + 4 + 4 * entry, offset);
    return bytes;
}

Bytes mixedFileStore() {
    BitmapSpec damaged = testing::makeBitmap(9, 7, 24, 0, 4, 3);
    damaged.data.pop_back();  // coded data one byte short of its image
    BitmapSpec shortCoded = testing::makeBitmap(64, 64, 8, 0, 1, 5);
    shortCoded.data.resize(4);  // too few bytes to fill the image at all
    BitmapSpec shortPlain = testing::makeBitmap(6, 6, 32, 0, 0, 2);
    shortPlain.data.resize(10);
    return testing::writeFileStore({testing::makeBitmap(3, 2, 8, 1, 1), damaged, testing::makeBitmap(4, 4, 32, 2, 6),
                                    shortCoded, shortPlain, testing::makeBitmap(17, 3, 12, 0, 2),
                                    testing::makeBitmap(5, 3, 16, 0, 3), testing::makeBitmap(7, 2, 1, 0, 0)});
}

TEST(LibraryListing, EveryMemberAsDescribedAndCheckedAlone) {
    const Bytes mixed = mixedFileStore();
    const uint32_t firstRecord = readLe32(mixed.data() + readLe32(mixed.data() + 16) + 4);
    const uint32_t lastRecord = readLe32(mixed.data() + readLe32(mixed.data() + 16) + 4 * 8);
    struct Case {
        std::string name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"sound and damaged bitmaps of every coding", mixed},
        {"a ROM image", testing::writeRomImage({testing::makeBitmap(3, 2, 8, 1, 1), testing::makeBitmap(4, 4, 24, 0, 4)})},
        {"one record named by three entries", withEntry(withEntry(mixed, 4, firstRecord), 7, firstRecord)},
        {"entries in reverse file order", withEntry(withEntry(mixed, 0, lastRecord), 7, firstRecord)},
        {"an entry past the end", withEntry(mixed, 2, 0x7FFFFFF0u)},
        {"a negative entry", withEntry(mixed, 5, 0x80000000u)},
        {"an entry inside another record", withEntry(mixed, 6, firstRecord + 45)},
        {"records inside one coded stream", testing::recordsInsideOneStream(64).file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Archive* archive = nullptr;
        ASSERT_EQ(openArchiveInMemory(c.file.data(), c.file.size(), archive), kStatusOk);
        const ArchiveFacts opened = archiveFacts(*archive);
        std::vector<Listed> listed(static_cast<size_t>(opened.listable));
        ASSERT_EQ(listMembers(*archive, takeListed, &listed), kStatusOk);
        int sound = 0;
        for (int32_t i = 0; i < opened.listable; ++i) {
            SCOPED_TRACE(i);
            const Listed& entry = listed[static_cast<size_t>(i)];
            EXPECT_EQ(entry.calls, 1);
            MemberFacts alone;
            const Status checked = checkMember(*archive, i, &alone);
            EXPECT_EQ(entry.status, checked);
            expectSameFacts(entry.facts, alone);
            sound += checked == kStatusOk;
        }
        // Every case keeps some bitmaps sound and, but for the ROM image and
        // the stream, some damaged: the comparison covers both.
        EXPECT_GT(sound, 0);
        closeArchive(archive);
    }
}

}  // namespace
}  // namespace plakt
