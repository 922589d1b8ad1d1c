// Records whose coded data overlap, checked together in one pass, against
// each record's data walked alone: every record gets the same status. The
// streams are made of separately coded pieces, so that ranges from one piece
// boundary to another decode exactly; other ranges start inside units, end
// anywhere or owe a little more or less.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mbm/overlapping_coded_data.h"
#include "mbm/run_length.h"
#include "mbm/scanline_stream.h"
#include "mbm_writer/mbm_writer.h"

namespace plakt {
namespace {

using testing::Bytes;

struct Stream {
    Bytes coded;
    std::vector<uint64_t> boundaries;  // coded offsets where a piece starts, and the end
    std::vector<uint64_t> decodedBefore;  // decoded bytes before each of them
};

// Bytes of plain data per unit of the coding (coding 5 keeps three of four).
size_t plainUnitBytes(int32_t coding) {
    switch (coding) {
        case 1: return 1;
        case 2:
        case 3: return 2;
        case 4: return 3;
        default: return 4;
    }
}

Stream piecesOfCodedData(std::mt19937& random, int32_t coding, int pieces) {
    Stream s;
    const size_t unit = plainUnitBytes(coding);
    uint64_t decoded = 0;
    for (int p = 0; p < pieces; ++p) {
        Bytes plain;
        const size_t units = 1 + random() % 400;
        while (plain.size() < units * unit) {
            Bytes value(unit);
            for (uint8_t& b : value) b = static_cast<uint8_t>(random());
            const size_t repeats = random() % 3 == 0 ? 1 + random() % 200 : 1;
            for (size_t r = 0; r < repeats; ++r) plain.insert(plain.end(), value.begin(), value.end());
        }
        plain.resize(units * unit);
        s.boundaries.push_back(s.coded.size());
        s.decodedBefore.push_back(decoded);
        const Bytes coded = testing::encodeRunLength(coding, plain);
        s.coded.insert(s.coded.end(), coded.begin(), coded.end());
        decoded += testing::decodedForm(coding, plain).size();
    }
    s.boundaries.push_back(s.coded.size());
    s.decodedBefore.push_back(decoded);
    return s;
}

// The record of coding `coding` whose data is [start, end) of the stream.
BitmapRecord recordOf(int32_t coding, uint64_t start, uint64_t end) {
    BitmapRecord record;
    record.header.compression = coding;
    record.dataOffset = start;
    record.dataLength = static_cast<uint32_t>(end - start);
    return record;
}

struct Claim {
    uint64_t start;
    uint64_t end;
    uint64_t decodedBytes;
};

// From a byte inside some unit, the units that follow it as a walk would
// take them, up to the end of the stream: the claim that decodes exactly
// when the walk meets the end on a unit boundary (else a claim owing one
// byte less, which fails).
Claim walkedToTheEnd(int32_t coding, const Bytes& coded, uint64_t start) {
    constexpr uint64_t kPlenty = uint64_t{1} << 40;
    CodedTally tally;
    tally.in = coded.data() + start;
    tally.inEnd = coded.data() + coded.size();
    tally.inputEnds = true;
    tally.outputLeft = kPlenty;
    const UnitsStop stop = measureUnits(coding, tally);
    const uint64_t decoded = kPlenty - tally.outputLeft;
    const bool whole = stop == UnitsStop::Finished && tally.in == tally.inEnd;
    return {start, coded.size(), whole ? decoded : decoded - (decoded > 0)};
}

// Every claim checked together and alone must agree; returns how many are sound.
size_t expectSameAsAlone(int32_t coding, const Bytes& coded, std::vector<Claim> claims, uint32_t largestRead,
                         size_t readerBytes) {
    std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.start < b.start; });
    ByteSource source = memorySource(coded.data(), coded.size());
    source.largestRead = largestRead;
    Bytes buffer(readerBytes);
    std::vector<CodedRange> ranges;
    for (const Claim& c : claims) ranges.push_back(codedRangeOf(recordOf(coding, c.start, c.end), c.decodedBytes));
    {
        SourceReader reader(source, buffer.data(), buffer.size());
        EXPECT_EQ(checkOverlappingCodedData(reader, coding, ranges.data(), ranges.size()), kStatusOk);
    }
    size_t sound = 0;
    for (size_t i = 0; i < claims.size(); ++i) {
        SourceReader reader(source, buffer.data(), buffer.size());
        const ReaderStatus alone =
            checkCodedData(reader, recordOf(coding, claims[i].start, claims[i].end), claims[i].decodedBytes);
        EXPECT_EQ(ranges[i].status, alone) << "data " << claims[i].start << " to " << claims[i].end << ", "
                                           << claims[i].decodedBytes << " bytes decoded";
        sound += alone == kStatusOk;
    }
    return sound;
}

TEST(OverlappingCodedData, TogetherEachRecordGetsTheStatusOfItsOwnWalk) {
    for (int32_t coding = 1; coding <= 6; ++coding) {
        SCOPED_TRACE("coding " + std::to_string(coding));
        std::mt19937 random(static_cast<uint32_t>(coding));
        for (int round = 0; round < 12; ++round) {
            const Stream s = piecesOfCodedData(random, coding, 6 + round);
            const size_t pieces = s.boundaries.size();
            std::vector<Claim> claims;
            // Every third round, claims only in a few windows of the stream
            // with gaps between them that no walk crosses.
            const bool windows = round % 3 == 1;
            for (int k = 0; k < 120; ++k) {
                if (windows) {
                    // Pieces [0, n/4] or [n/2, 3n/4]: boundary to boundary,
                    // from inside a unit, or anywhere within.
                    const size_t from = (random() % 2) * (pieces / 2);
                    const size_t a = from + random() % (pieces / 4 + 1);
                    const size_t b = a + random() % (from + pieces / 4 + 1 - a);
                    const uint64_t exact = s.decodedBefore[b] - s.decodedBefore[a];
                    const uint64_t inside = s.boundaries[a] + random() % (s.boundaries[b] - s.boundaries[a] + 1);
                    const Bytes upToB(s.coded.begin(), s.coded.begin() + static_cast<std::ptrdiff_t>(s.boundaries[b]));
                    switch (k % 3) {
                        case 0: claims.push_back({s.boundaries[a], s.boundaries[b], exact}); break;
                        case 1: claims.push_back(walkedToTheEnd(coding, upToB, inside)); break;
                        default: claims.push_back({inside, s.boundaries[b], random() % (4 * (s.boundaries[b] - inside) + 1)});
                    }
                    continue;
                }
                if (k % 5 == 0) {
                    claims.push_back(walkedToTheEnd(coding, s.coded, random() % s.coded.size()));
                    continue;
                }
                const size_t a = random() % pieces;
                const size_t b = a + random() % (pieces - a);
                const uint64_t exact = s.decodedBefore[b] - s.decodedBefore[a];
                const uint64_t anywhere = s.boundaries[a] + random() % (s.coded.size() - s.boundaries[a] + 1);
                switch (random() % 6) {
                    case 0:  // from a piece to a piece, decoding exactly
                    case 1: claims.push_back({s.boundaries[a], s.boundaries[b], exact}); break;
                    case 2: claims.push_back({s.boundaries[a], s.boundaries[b], exact + 1 + random() % 8}); break;
                    case 3: claims.push_back({s.boundaries[a], s.boundaries[b], exact - std::min<uint64_t>(exact, 1 + random() % 8)}); break;
                    case 4: claims.push_back({s.boundaries[a], anywhere, exact}); break;
                    default: {
                        const uint64_t start = random() % s.coded.size();
                        const uint64_t end = start + random() % (s.coded.size() - start + 1);
                        claims.push_back({start, end, random() % (8 * (end - start) + 1)});
                    }
                }
            }
            const uint32_t largestRead = round % 3 == 0 ? static_cast<uint32_t>(1 + random() % 600) : 0;
            const size_t readerBytes = round % 2 == 0 ? kLongestUnitInput : ReadBuffers::kInputBytes;
            EXPECT_GT(expectSameAsAlone(coding, s.coded, claims, largestRead, readerBytes), windows ? 10u : 20u);
        }
    }
}

// A walk whose next unit runs past the last end stops there: the records it
// carried fail as their ends go by, and records starting after it are
// walked on their own. Here a literal of 128 at 0 outruns every end, and
// runs of one from 60 to 100 decode exactly for the records within them.
TEST(OverlappingCodedData, AWalkOutrunningEveryEndLeavesLaterRecordsTheirOwn) {
    Bytes coded(60, 0x11);
    coded[0] = 0x80;
    for (int k = 0; k < 20; ++k) coded.insert(coded.end(), {0x00, static_cast<uint8_t>(k)});
    const std::vector<Claim> claims = {{0, 50, 40}, {0, 55, 0}, {60, 100, 20}, {62, 80, 9}, {64, 100, 18}};
    EXPECT_EQ(expectSameAsAlone(1, coded, claims, 0, ReadBuffers::kInputBytes), 3u);
}

// Streams whose units lie in many interleaved chains that never meet: every
// byte a longest literal's control byte (for coding 6, 513 chains), a
// record starting at each of the first offsets and running to the end.
TEST(OverlappingCodedData, ChainsThatNeverMeet) {
    for (int32_t coding : {1, 3, 4, 5, 6}) {
        SCOPED_TRACE("coding " + std::to_string(coding));
        const size_t inBytes = coding == 1 ? 1 : coding == 3 ? 2 : coding == 6 ? 4 : 3;
        const size_t outBytes = coding == 5 ? 4 : inBytes;
        const size_t unit = 1 + 128 * inBytes;
        const Bytes coded(7 * unit + 5, 0x80);
        std::vector<Claim> claims;
        for (uint64_t start = 0; start < 2 * unit; ++start) {
            const uint64_t units = (coded.size() - start) / unit;
            const uint64_t end = start + units * unit;
            claims.push_back({start, end, units * 128 * outBytes});
            claims.push_back({start, coded.size(), units * 128 * outBytes});
        }
        // Each first claim, and the second where the stream's end is a unit
        // boundary of its chain (starts 5 and unit + 5).
        EXPECT_EQ(expectSameAsAlone(coding, coded, claims, 0, ReadBuffers::kInputBytes), 2 * unit + 2);
    }
}

}  // namespace
}  // namespace plakt
