// ek_gzindex_join(): pieces written apart by the parallel writer, with their
// indexes (and .gzi), concatenated; the joined index must be one the reader
// imports and reads every byte through, at any offset, and the .gzi one it
// checks against the BGZF chain. Pieces that do not make up the file are
// refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ek/ek_gzindex_join.h"
#include "parallel_support.h"

namespace ek_test {
namespace {

// A piece as a worker writes it: its member(s), index and .gzi.
struct Piece {
    // data is the uncompressed input the piece was written from, gz the bytes the writer put on
    // its base, index the index it wrote; gzi stays empty unless the piece was written as
    // EK_PGZ_BGZF.
    Bytes data;
    Bytes gz;
    Bytes index;
    Bytes gzi;
};

// Lines of text, different per seed, `size` bytes long.
Bytes text(size_t size, uint32_t seed) {
    Bytes out;
    // The seed is mixed in before the loop, so pieces with different seeds get different lines
    // from the first one on.
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        // Each line carries its own starting offset and the piece's seed, so no two pieces hold
        // the same bytes at the same offset.
        const std::string line = "line " + std::to_string(out.size()) + " of piece " +
                                 std::to_string(seed) + " " + std::to_string(x >> 8) + "\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    // The last line is cut to make exactly size bytes; for size 0 the loop never runs and the
    // result is empty.
    out.resize(size);
    return out;
}

Piece write_piece(const Bytes &data, int64_t members) {
    PgzSettings settings;
    // The smallest block size splits even a kBig piece over many blocks, so index points fall
    // inside pieces as well as at their starts.
    settings.block = EK_STREAM_PGZ_MIN_BLOCK;
    PgzStream pgz(settings);
    MemStream base, index, gzi;
    // members chooses how the piece is cut into gzip members; every piece gets the same kSpacing.
    EXPECT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_MEMBERS, members), EK_OK);
    EXPECT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_INDEX_SPACING, kSpacing),
              EK_OK);
    EXPECT_EQ(ek_stream_pgz_set_index_target(pgz.get(), index.handle()), EK_OK);
    // Only BGZF pieces get a .gzi target; the others return an empty gzi.
    if (members == EK_PGZ_BGZF) {
        EXPECT_EQ(ek_stream_pgz_set_gzi_target(pgz.get(), gzi.handle()), EK_OK);
    }
    pgz.open(base.handle());
    write_pieces(pgz.get(), data, 50000);
    EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
    // The base, index and .gzi are copied into the Piece only after close has returned.
    return {data, base.data, index.data, gzi.data};
}

struct Joined {
    int32_t status = EK_OK;
    Bytes index;
    Bytes gzi;
};

// Joins the pieces' indexes (and .gzi files when with_gzi) over `file`.
Joined join(const std::vector<Bytes> &indexes, const std::vector<Bytes> &gzis, const Bytes &file) {
    // unique_ptr keeps each MemStream at a fixed address as owned grows, so the raw handles in
    // index_streams and gzi_streams stay valid until the join returns.
    std::vector<std::unique_ptr<MemStream>> owned;
    std::vector<ek_stream *> index_streams, gzi_streams;
    for (const Bytes &b : indexes) {
        owned.push_back(std::make_unique<MemStream>(b));
        index_streams.push_back(owned.back()->handle());
    }
    for (const Bytes &b : gzis) {
        owned.push_back(std::make_unique<MemStream>(b));
        gzi_streams.push_back(owned.back()->handle());
    }
    // joined is the concatenated file the indexes are checked against; target receives the joined
    // index, and gzi_target the joined .gzi.
    MemStream joined(file), target, gzi_target;
    Joined out;
    // An empty gzis passes null for both the .gzi arrays and the .gzi target; WrongArguments shows
    // that giving only one of the two is EK_PARAM_ERROR.
    out.status = ek_gzindex_join(index_streams.data(), gzis.empty() ? nullptr : gzi_streams.data(),
                                 static_cast<int32_t>(indexes.size()), joined.handle(),
                                 target.handle(), gzis.empty() ? nullptr : gzi_target.handle());
    // The outputs are copied even on failure, so callers check status before using them.
    out.index = target.data;
    out.gzi = gzi_target.data;
    return out;
}

// field is a pointer to member, so the same loop joins either the pieces' gz or their data, in
// piece order.
Bytes concat(const std::vector<Piece> &pieces, Bytes Piece::*field) {
    Bytes out;
    for (const Piece &p : pieces)
        out.insert(out.end(), (p.*field).begin(), (p.*field).end());
    return out;
}

// Reads through `index` from 0 and from offsets around every piece's start.
void expect_reads(const Bytes &gz, const Bytes &index, const Bytes &data,
                  const std::vector<Piece> &pieces, int64_t threads) {
    Reader reader(gz, threads);
    ASSERT_EQ(reader.import(index), EK_OK);
    // size starts at -1, so a get that leaves it unset fails the size check.
    int64_t size = -1;
    ASSERT_EQ(
        ek_stream_gzindex_get_prop_int64(reader.get(), EK_STREAM_PROP_UNCOMPRESSED_SIZE, &size),
        EK_OK);
    EXPECT_EQ(size, static_cast<int64_t>(data.size()));
    // status starts nonzero, so only a read_all that reports 0 passes.
    int32_t status = 1;
    EXPECT_EQ(reader.read_all({70000}, &status), data);
    EXPECT_EQ(status, 0);
    size_t at = 0;
    for (const Piece &p : pieces) {
        // Around each piece start, the byte at it, the one before (the previous piece's last) and
        // the one after are read after a seek; at 0 the "before" offset is 0 again. With sizes
        // {kBig, 0, 0, kBig} the starts are 0, 300000, 300000 and 300000.
        for (const size_t offset : {at, at > 0 ? at - 1 : at, at + 1}) {
            // Offsets at or past the end, as for an empty last piece, have no byte to read.
            if (offset >= data.size())
                continue;
            ASSERT_EQ(ek_stream_seek(reader.get(), static_cast<int64_t>(offset), EK_SEEK_SET),
                      EK_OK);
            uint8_t byte = 0;
            ASSERT_EQ(ek_stream_read(reader.get(), &byte, 1), 1) << offset;
            EXPECT_EQ(byte, data[offset]) << offset;
        }
        at += p.data.size();
    }
}

struct JoinCase {
    const char *name;
    int64_t members;
    std::vector<size_t> sizes;  // each piece's data; 0 for an empty piece
};

class GzIndexJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(GzIndexJoin, TheJoinedIndexReadsEveryByte) {
    const JoinCase &c = GetParam();
    std::vector<Piece> pieces;
    // Piece i is written with seed i, so its bytes differ from every other piece's.
    for (size_t i = 0; i < c.sizes.size(); i++)
        pieces.push_back(write_piece(text(c.sizes[i], static_cast<uint32_t>(i)), c.members));
    const Bytes gz = concat(pieces, &Piece::gz);
    const Bytes data = concat(pieces, &Piece::data);
    std::vector<Bytes> indexes, gzis;
    for (const Piece &p : pieces) {
        indexes.push_back(p.index);
        // Outside BGZF gzis stays empty, so join is asked for no .gzi.
        if (c.members == EK_PGZ_BGZF)
            gzis.push_back(p.gzi);
    }
    const Joined joined = join(indexes, gzis, gz);
    ASSERT_EQ(joined.status, EK_OK);
    // The same joined index must read alike on one thread and on three.
    for (const int64_t threads : {1, 3})
        expect_reads(gz, joined.index, data, pieces, threads);
    if (c.members == EK_PGZ_BGZF) {
        // The .gzi lists every member start with data, shifted: the reader
        // checks each entry against the BGZF chain it reads.
        expect_reads(gz, joined.gzi, data, pieces, 2);
        // The first 8 bytes, read by le, give a count n, and the .gzi must be 16n + 8 bytes long:
        // the count followed by n entries of 16 bytes.
        EXPECT_EQ(le(joined.gzi, 0, 8) * 16 + 8, joined.gzi.size());
    }
}

const size_t kBig = 300 * 1000;  // several points per piece at the tests' spacing

// Each case's name becomes the name of its test instance.
INSTANTIATE_TEST_SUITE_P(
    Pieces, GzIndexJoin,
    ::testing::Values(JoinCase{"one_piece", EK_PGZ_INDEPENDENT, {kBig}},
                      JoinCase{"one_member_each", EK_PGZ_ONE_MEMBER, {kBig, 1000, kBig}},
                      JoinCase{"independent", EK_PGZ_INDEPENDENT, {kBig, 70000, kBig}},
                      JoinCase{"bgzf", EK_PGZ_BGZF, {kBig, 1, kBig}},
                      JoinCase{"empty_inside", EK_PGZ_INDEPENDENT, {kBig, 0, 0, kBig}},
                      JoinCase{"empty_first", EK_PGZ_INDEPENDENT, {0, kBig}},
                      JoinCase{"empty_last", EK_PGZ_INDEPENDENT, {kBig, 0}},
                      JoinCase{"bgzf_empty_inside", EK_PGZ_BGZF, {kBig, 0, kBig}},
                      JoinCase{"one_member_empty_last", EK_PGZ_ONE_MEMBER, {kBig, 0}}),
    [](const ::testing::TestParamInfo<JoinCase> &param) { return std::string(param.param.name); });

// Every piece empty: the index of an empty file, which reads as one.
TEST(GzIndexJoinEmpty, EveryPieceEmpty) {
    const Piece a = write_piece({}, EK_PGZ_INDEPENDENT);
    const Piece b = write_piece({}, EK_PGZ_INDEPENDENT);
    Bytes gz = a.gz;
    gz.insert(gz.end(), b.gz.begin(), b.gz.end());
    // Two empty independent pieces joined without a .gzi must still give an index the reader
    // imports and reads as empty.
    const Joined joined = join({a.index, b.index}, {}, gz);
    ASSERT_EQ(joined.status, EK_OK);
    Reader reader(gz, 1);
    ASSERT_EQ(reader.import(joined.index), EK_OK);
    int32_t status = 1;
    EXPECT_TRUE(reader.read_all({100}, &status).empty());
    EXPECT_EQ(status, 0);
}

// Pieces that do not make up the file, and arguments that are wrong.
TEST(GzIndexJoinRefuses, PiecesThatDoNotMakeUpTheFile) {
    const Piece a = write_piece(text(kBig, 1), EK_PGZ_BGZF);
    const Piece b = write_piece(text(kBig, 2), EK_PGZ_BGZF);
    Bytes ab = a.gz;
    ab.insert(ab.end(), b.gz.begin(), b.gz.end());
    Bytes changed = ab;
    // One bit flipped 20 bytes into b leaves the file unlike the one b's index was written over,
    // so the join is refused.
    changed[a.gz.size() + 20] ^= 1;  // inside b's first 64 KiB
    Bytes truncated = a.index;
    truncated.pop_back();
    Bytes gzi_past_end = b.gzi;
    ASSERT_GE(gzi_past_end.size(), 24u);
    // The 8 bytes that start 16 from the end, the first field of the last 16-byte entry, all
    // become 0x7f, a value far past b's size.
    for (int i = 0; i < 8; i++)
        gzi_past_end[gzi_past_end.size() - 16 + static_cast<size_t>(i)] = 0x7f;

    struct Case {
        const char *name;
        std::vector<Bytes> indexes, gzis;
        const Bytes *file;
        int32_t status;
    };
    // Whole indexes that do not match the file in order, count or content are EK_EXIST_ERROR; an
    // index or .gzi that is cut short or of the wrong kind, or a .gzi entry outside its piece, is
    // EK_DATA_ERROR.
    const std::vector<Case> cases = {
        {"in the wrong order", {b.index, a.index}, {}, &ab, EK_EXIST_ERROR},
        {"a piece left out", {a.index}, {}, &ab, EK_EXIST_ERROR},
        {"a piece given twice", {a.index, a.index}, {}, &ab, EK_EXIST_ERROR},
        {"a piece too many", {a.index, b.index, b.index}, {}, &ab, EK_EXIST_ERROR},
        {"a byte changed at a piece's start", {a.index, b.index}, {}, &changed, EK_EXIST_ERROR},
        {"an index cut short", {truncated, b.index}, {}, &ab, EK_DATA_ERROR},
        {"a .gzi for an index", {a.gzi, b.index}, {}, &ab, EK_DATA_ERROR},
        {"no index at all", {Bytes{}, b.index}, {}, &ab, EK_DATA_ERROR},
        {"a .gzi entry past its piece",
         {a.index, b.index},
         {a.gzi, gzi_past_end},
         &ab,
         EK_DATA_ERROR},
        {"a .gzi cut short", {a.index, b.index}, {a.gzi, Bytes{1, 2, 3}}, &ab, EK_DATA_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join(c.indexes, c.gzis, *c.file).status, c.status);
    }

    // A change the fingerprints cannot see joins, and the span CRCs catch
    // it at the read: the joined index is checked as any other.
    const Piece c = write_piece(text(8 * kBig, 3), EK_PGZ_BGZF);
    Bytes changed_middle = a.gz;
    changed_middle.insert(changed_middle.end(), c.gz.begin(), c.gz.end());
    // c must be larger than four 64 KiB blocks, so the byte changed at its middle lies more than
    // 131072 bytes from either end of c.
    ASSERT_GT(c.gz.size(), 4 * 65536u);
    changed_middle[a.gz.size() + c.gz.size() / 2] ^= 1;  // beyond c's fingerprint
    // The join sees no difference and succeeds; only the read that follows finds the change.
    const Joined joined = join({a.index, c.index}, {}, changed_middle);
    ASSERT_EQ(joined.status, EK_OK);
    Reader reader(changed_middle, 1);
    ASSERT_EQ(reader.import(joined.index), EK_OK);
    // status starts at 0, so the test passes only when read_all reports EK_DATA_ERROR.
    int32_t status = 0;
    reader.read_all({65536}, &status);
    EXPECT_EQ(status, EK_DATA_ERROR);
}

TEST(GzIndexJoinRefuses, WrongArguments) {
    const Piece a = write_piece(text(1000, 1), EK_PGZ_BGZF);
    MemStream index(a.index), gzi(a.gzi), file(a.gz), target, gzi_target;
    ek_stream *indexes[] = {index.handle()};
    ek_stream *gzis[] = {gzi.handle()};
    // none holds a single null handle, used for the "a null index" and "a null .gzi" cases.
    ek_stream *none[] = {nullptr};
    struct Case {
        const char *name;
        ek_stream *const *indexes;
        ek_stream *const *gzis;
        int32_t count;
        ek_stream *joined, *target, *gzi_target;
    };
    // Each case differs from a valid call in one respect, and every one must be EK_PARAM_ERROR;
    // .gzi files and a .gzi target must be given together or not at all.
    const Case cases[] = {
        {"no pieces", indexes, nullptr, 0, file.handle(), target.handle(), nullptr},
        {"too many pieces", indexes, nullptr, EK_GZINDEX_JOIN_MAX_PIECES + 1, file.handle(),
         target.handle(), nullptr},
        {"null indexes", nullptr, nullptr, 1, file.handle(), target.handle(), nullptr},
        {"a null index", none, nullptr, 1, file.handle(), target.handle(), nullptr},
        {"a null .gzi", indexes, none, 1, file.handle(), target.handle(), gzi_target.handle()},
        {"no joined file", indexes, nullptr, 1, nullptr, target.handle(), nullptr},
        {"no target", indexes, nullptr, 1, file.handle(), nullptr, nullptr},
        {".gzi files without a target", indexes, gzis, 1, file.handle(), target.handle(), nullptr},
        {"a .gzi target without files", indexes, nullptr, 1, file.handle(), target.handle(),
         gzi_target.handle()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ek_gzindex_join(c.indexes, c.gzis, c.count, c.joined, c.target, c.gzi_target),
                  EK_PARAM_ERROR);
    }
}

}  // namespace
}  // namespace ek_test
