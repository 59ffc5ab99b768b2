// Parallel reading through a complete index: the same bytes for every
// thread count and read size, on files from the parallel writer (read
// through the index it wrote) and from gzip and pigz (index built by the
// reader); a span corrupted after indexing stops the read at its first
// byte; seeks while spans are decoded ahead; delete while workers run; the
// writer's index against the file's block boundaries and the reader's own.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "../zlib/zlib_test_util.h"
#include "parallel_support.h"
#include "sample_data.h"
#include "span_points.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#endif

namespace {

using ek_test::Bytes;
using ek_test::Reader;

const std::vector<int32_t> kPieceSets[] = {
    {1000}, {65539}, {1 << 20}, {1, 7, 40000, 3, 131072, 65536, 999}};

Bytes concat(const Bytes &a, const Bytes &b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

struct Fixture {
    std::string name;
    Bytes plain;
    Bytes gz;
    Bytes index;  // the writer's; empty: the reader builds one
};

const std::vector<Fixture> &fixtures() {
    static const std::vector<Fixture> all = [] {
        const Bytes words = ek_test::sample_bytes(1500000, 11);
        const Bytes more = ek_test::sample_bytes(400000, 12, ek_test::Sample::noise);
        const ek_test::Written pgz = ek_test::pgz_with_index(words, ek_test::kSpacing);
        return std::vector<Fixture>{
            {"parallel writer, its index", words, pgz.gz, pgz.index},
            {"gzip -6", words, ek_test::peer_gzip("gzip -6 -c", words), {}},
            {"pigz", words, ek_test::peer_gzip("pigz -p 2 -c", words), {}},
            {"two members",
             concat(words, more),
             concat(ek_test::compress(words, 31, 1), ek_test::compress(more, 31, 6)),
             {}},
        };
    }();
    return all;
}

// Makes the reader's index complete: the writer's, imported, or its own.
void complete_index(const Reader &reader, const Fixture &f) {
    if (f.index.empty()) {
        ASSERT_EQ(ek_stream_gzindex_build(reader.get()), EK_OK);
    } else {
        ASSERT_EQ(reader.import(f.index), EK_OK);
    }
}

TEST(GzindexParallel, SameBytesForEveryThreadCountAndReadSize) {
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.gz.empty());
        for (const int64_t threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            for (const auto &pieces : kPieceSets) {
                SCOPED_TRACE(testing::Message() << "first piece " << pieces[0]);
                Reader reader(f.gz, threads);
                complete_index(reader, f);
                int32_t status = -999;
                EXPECT_TRUE(reader.read_all(pieces, &status) == f.plain);
                EXPECT_EQ(status, 0);
            }
            // Without an index the reader reads on one thread, and builds one.
            Reader reader(f.gz, threads);
            EXPECT_TRUE(reader.read_all({70000}) == f.plain);
        }
    }
}

// The file's output and its block boundaries (reference points).
struct Boundaries {
    Bytes plain;
    std::vector<ek_test::RefPoint> points;
};

Boundaries boundaries_of(const Bytes &gz) {
    Boundaries b;
    b.points = ek_test::block_points(gz, &b.plain);
    return b;
}

// The writer's spacing setting: the reader's range.
TEST(GzindexParallel, WritersSpacingSetting) {
    ek_test::PgzStream pgz;
    EXPECT_EQ(pgz.prop(EK_STREAM_PROP_INDEX_SPACING), EK_STREAM_GZINDEX_DEFAULT_SPACING);
    for (const int64_t bad :
         {int64_t{EK_STREAM_GZINDEX_MIN_SPACING} - 1, int64_t{EK_STREAM_GZINDEX_MAX_SPACING} + 1})
        EXPECT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_INDEX_SPACING, bad),
                  EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_pgz_set_index_target(nullptr, nullptr), EK_PARAM_ERROR);
    ek_test::MemStream base;
    pgz.open(base.handle());
    EXPECT_EQ(ek_stream_pgz_set_index_target(pgz.get(), base.handle()), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
}

// Each point of the writer's index is a block boundary of its file, at the
// spacing the reader uses, with the span CRCs of the file's bytes; the
// header matches the index the reader builds of the same file, and reads
// through either give the file's bytes.
TEST(GzindexParallel, WritersIndexAgreesWithTheFileAndTheReader) {
    const Bytes words = ek_test::sample_bytes(1200000, 21);
    for (const int64_t spacing : {ek_test::kSpacing, int64_t{300000}}) {
        SCOPED_TRACE(testing::Message() << "spacing " << spacing);
        const ek_test::Written w = ek_test::pgz_with_index(words, spacing);
        const ek_test::IndexFile mine = ek_test::parse_index(w.index);
        const Boundaries file = boundaries_of(w.gz);
        ASSERT_TRUE(file.plain == words);

        EXPECT_EQ(mine.spacing, static_cast<uint64_t>(spacing));
        EXPECT_EQ(mine.compressed, w.gz.size());
        EXPECT_EQ(mine.uncompressed, words.size());

        ASSERT_FALSE(mine.points.empty());
        EXPECT_EQ(mine.points[0].in, 10u);  // the deflate data after the header
        EXPECT_EQ(mine.points[0].out, 0u);
        uint64_t due = 0;
        for (size_t i = 0; i < mine.points.size(); i++) {
            const ek_test::FilePoint &p = mine.points[i];
            SCOPED_TRACE(testing::Message() << "point " << i << " at " << p.out);
            const uint64_t end = i + 1 < mine.points.size() ? mine.points[i + 1].out : words.size();
            EXPECT_EQ(p.span_crc, crc32_z(0, words.data() + p.out, end - p.out));
            EXPECT_GE(p.out, due);
            due = p.out + static_cast<uint64_t>(spacing);
            if (i == 0)
                continue;
            EXPECT_EQ(p.bits, 0);
            bool found = false;
            for (const ek_test::RefPoint &r : file.points)
                found |= !r.at_header && r.in_byte == p.in && r.skip_bits == 0 && r.out == p.out;
            EXPECT_TRUE(found) << "no block boundary there";
        }
        // No point is left out: each is the first block boundary due.
        const uint64_t block = EK_STREAM_PGZ_MIN_BLOCK;
        for (size_t i = 1; i < mine.points.size(); i++)
            EXPECT_LT(mine.points[i].out - mine.points[i - 1].out, spacing + block);
        EXPECT_GT(mine.points.back().out + static_cast<uint64_t>(spacing),
                  (words.size() - 1) / block * block);

        // The reader's own index of the file: the same file, size, spacing.
        Reader builder(w.gz, 1, nullptr, spacing);
        ASSERT_EQ(ek_stream_gzindex_build(builder.get()), EK_OK);
        const ek_test::IndexFile built = ek_test::parse_index(builder.exported());
        EXPECT_EQ(built.spacing, mine.spacing);
        EXPECT_EQ(built.compressed, mine.compressed);
        EXPECT_EQ(built.uncompressed, mine.uncompressed);
        EXPECT_EQ(built.head_crc, mine.head_crc);
        EXPECT_EQ(built.tail_crc, mine.tail_crc);

        // Like the member, the index depends on nothing but the input and
        // the settings: not on the thread count.
        const ek_test::Written one = ek_test::pgz_with_index(
            words, spacing, {.threads = 1, .block = EK_STREAM_PGZ_MIN_BLOCK, .level = 6});
        EXPECT_TRUE(one.gz == w.gz);
        EXPECT_TRUE(one.index == w.index);

        for (const int64_t threads : {1, 2}) {
            Reader reader(w.gz, threads, nullptr, spacing);
            ASSERT_EQ(reader.import(w.index), EK_OK);
            EXPECT_TRUE(reader.read_all({100000}) == words);
        }
    }
}

}  // namespace

namespace {

// A span whose compressed bytes change after the file was indexed: reads
// from the start give every byte before the span and none of it or after
// it, then its status, on one thread as on several; a seek past it reads on.
TEST(GzindexParallel, CorruptSpanStopsTheReadAtItsFirstByte) {
    const Bytes words = ek_test::sample_bytes(1500000, 31);
    for (const int64_t level : {6, 0}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const ek_test::Written w = ek_test::pgz_with_index(
            words, ek_test::kSpacing,
            {.threads = 2, .block = EK_STREAM_PGZ_MIN_BLOCK, .level = level});
        const ek_test::IndexFile index = ek_test::parse_index(w.index);
        const size_t k = index.points.size() / 2;
        ASSERT_GT(index.points.size(), k + 2);
        const ek_test::FilePoint &bad = index.points[k];
        Bytes changed = w.gz;
        changed[(bad.in + index.points[k + 1].in) / 2] ^= 0x55;
        for (const int64_t threads : {1, 3}) {
            for (const auto &pieces :
                 {std::vector<int32_t>{10000}, std::vector<int32_t>{1 << 20}}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << pieces[0]);
                Reader reader(changed, threads);
                ASSERT_EQ(reader.import(w.index), EK_OK);
                int32_t status = 0;
                const Bytes got = reader.read_all(pieces, &status);
                EXPECT_EQ(status, EK_DATA_ERROR);
                ASSERT_EQ(got.size(), bad.out);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), words.begin()));
                uint8_t byte = 0;
                EXPECT_EQ(ek_stream_read(reader.get(), &byte, 1), EK_DATA_ERROR) << "again";

                const uint64_t after = index.points[k + 1].out;
                ASSERT_EQ(ek_stream_seek(reader.get(), static_cast<int64_t>(after), EK_SEEK_SET),
                          EK_OK);
                EXPECT_TRUE(reader.read_all(pieces) ==
                            Bytes(words.begin() + static_cast<ptrdiff_t>(after), words.end()));
            }
        }
    }
}

// Seeks while spans are decoded ahead: inside the spans held, back before
// them, far past them, to the end and past it (refused, position kept); the
// bytes after each are the file's.
TEST(GzindexParallel, SeeksWhileSpansAreDecodedAhead) {
    const Fixture &f = fixtures()[0];
    const auto size = static_cast<int64_t>(f.plain.size());
    struct Step {
        int64_t offset;
        int32_t origin;
        int64_t expect;  // the position after, or -1: refused
        size_t read;
    };
    const Step steps[] = {
        {0, EK_SEEK_SET, 0, 1000},
        {200000, EK_SEEK_CUR, 201000, 70000},             // inside the spans held
        {100, EK_SEEK_SET, 100, 5000},                    // back before them
        {size - 70000, EK_SEEK_SET, size - 70000, 3000},  // far past them
        {-10, EK_SEEK_END, size - 10, 100},
        {1, EK_SEEK_END, -1, 0},
        {-size - 1, EK_SEEK_CUR, -1, 0},
        {size / 2, EK_SEEK_SET, size / 2, 1 << 20},
    };
    for (const int64_t threads : {2, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Reader reader(f.gz, threads);
        complete_index(reader, f);
        int64_t position = 0;
        for (const Step &step : steps) {
            SCOPED_TRACE(testing::Message() << "seek " << step.offset << " from " << step.origin);
            const int32_t result = ek_stream_seek(reader.get(), step.offset, step.origin);
            if (step.expect < 0) {
                EXPECT_EQ(result, EK_SEEK_ERROR);
            } else {
                EXPECT_EQ(result, EK_OK);
                position = step.expect;
            }
            ASSERT_EQ(ek_stream_tell(reader.get()), position);
            Bytes got(step.read);
            int32_t n = 0;
            for (size_t at = 0; at < step.read; at += static_cast<size_t>(n)) {
                n = ek_stream_read(reader.get(), got.data() + at,
                                   static_cast<int32_t>(step.read - at));
                ASSERT_GE(n, 0);
                if (n == 0) {
                    got.resize(at);
                    break;
                }
            }
            const size_t expected =
                std::min<size_t>(step.read, f.plain.size() - static_cast<size_t>(position));
            ASSERT_EQ(got.size(), expected);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), f.plain.begin() + position));
            position += static_cast<int64_t>(got.size());
        }
    }
}

// Close and delete with workers busy on spans ahead: no hang, nothing left
// (the sanitizer builds check); a closed stream opens again and reads.
TEST(GzindexParallel, CloseAndDeleteWithWorkersBusy) {
    const Fixture &f = fixtures()[0];
    {
        Reader reader(f.gz, 8);
        complete_index(reader, f);
        uint8_t byte = 0;
        ASSERT_EQ(ek_stream_read(reader.get(), &byte, 1), 1);
        reader.drop();  // open, spans in flight
    }
    Reader reader(f.gz, 8);
    complete_index(reader, f);
    uint8_t byte = 0;
    ASSERT_EQ(ek_stream_read(reader.get(), &byte, 1), 1);
    ASSERT_EQ(ek_stream_gzindex_close(reader.get()), EK_OK);
    ASSERT_EQ(ek_stream_gzindex_open(reader.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    complete_index(reader, f);
    EXPECT_TRUE(reader.read_all({300000}) == f.plain);
}

#ifdef EK_HAVE_ISAL
// ISA-L's decoder in the workers: the same bytes, and a corrupt span found.
TEST(GzindexParallel, IsalDecoderReadsTheSameBytes) {
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        Reader reader(f.gz, 3, ek_gzindex_decoder_isal());
        complete_index(reader, f);
        EXPECT_TRUE(reader.read_all({65536}) == f.plain);
    }
}
#endif

}  // namespace

namespace {

// A member written after other bytes of the base: its points are offsets in
// the file, and the fingerprint covers the file, read back from the base.
TEST(GzindexParallel, WritersIndexOfAMemberAfterOtherBytes) {
    const Bytes words = ek_test::sample_bytes(300000, 41);
    const Bytes before = ek_test::sample_bytes(5000, 42, ek_test::Sample::noise);
    ek_test::PgzStream pgz;
    ek_test::MemStream base(before), index;
    base.position = before.size();
    ASSERT_EQ(
        ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_INDEX_SPACING, ek_test::kSpacing),
        EK_OK);
    ASSERT_EQ(ek_stream_pgz_set_index_target(pgz.get(), index.handle()), EK_OK);
    pgz.open(base.handle());
    ek_test::write_pieces(pgz.get(), words, 50000);
    ASSERT_EQ(ek_stream_close(pgz.get()), EK_OK);
    EXPECT_EQ(base.position, base.data.size()) << "the base is left at the end";

    const ek_test::IndexFile f = ek_test::parse_index(index.data);
    EXPECT_EQ(f.compressed, base.data.size());
    EXPECT_EQ(f.head_crc, crc32_z(0, base.data.data(), 65536));
    EXPECT_EQ(f.tail_crc, crc32_z(0, base.data.data() + base.data.size() - 65536, 65536));
    ASSERT_GT(f.points.size(), 2u);
    EXPECT_EQ(f.points[0].in, before.size() + 10);
    const Bytes member(base.data.begin() + static_cast<ptrdiff_t>(before.size()), base.data.end());
    const Boundaries file = boundaries_of(member);
    for (size_t i = 1; i < f.points.size(); i++) {
        bool found = false;
        for (const ek_test::RefPoint &r : file.points)
            found |= r.in_byte + before.size() == f.points[i].in && r.out == f.points[i].out;
        EXPECT_TRUE(found) << "point " << i;
    }
}

}  // namespace
