// The parallel gzip writer through each block compressor table built here
// (zlib's; ISA-L's and libdeflate's where their libraries are), in each
// framing: one member, independent members, BGZF. Every output must give
// its input back through gzip -d, be the same bytes for 1, 2 and 8
// threads, and read back through the seekable reader with the index the
// writer wrote; BGZF output must pass bgzip -t, bgzip -d and htsfile, and
// its .gzi must serve bgzip's ranged reads.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../gzindex_parallel/parallel_support.h"
#include "ek/ek_pgz_compressor.h"
#include "peer_program.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_pgz_isal.h"
#endif
#ifdef EK_HAVE_LIBDEFLATE
#include "ek/ek_pgz_libdeflate.h"
#endif

namespace {

using ek_test::Bytes;
using ek_test::MemStream;
using ek_test::run;

constexpr size_t kBlock = EK_STREAM_PGZ_MIN_BLOCK;
constexpr size_t kBgzfBlock = EK_STREAM_PGZ_BGZF_BLOCK;

struct Table {
    const char *name;
    const ek_pgz_compressor *table;
    std::vector<int64_t> levels;
};

std::vector<Table> tables() {
    std::vector<Table> t = {{"zlib", ek_pgz_compressor_zlib(), {0, 1, 6, 9}}};
#ifdef EK_HAVE_ISAL
    t.push_back({"isal", ek_pgz_compressor_isal(), {1, 3}});
#endif
#ifdef EK_HAVE_LIBDEFLATE
    t.push_back({"libdeflate", ek_pgz_compressor_libdeflate(), {1, 6, 12}});
#endif
    return t;
}

struct Mode {
    const char *name;
    int64_t members;
};
constexpr Mode kModes[] = {
    {"one", EK_PGZ_ONE_MEMBER}, {"indep", EK_PGZ_INDEPENDENT}, {"bgzf", EK_PGZ_BGZF}};

Bytes random_bytes(size_t size) {
    std::mt19937 rng(7);
    Bytes out(size);
    for (uint8_t &b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

struct Input {
    const char *name;
    Bytes bytes;
};

std::vector<Input> inputs() {
    return {
        {"empty", {}},
        {"one", ek_test::sample_bytes(1, 1)},
        {"block-1", ek_test::sample_bytes(kBlock - 1, 2)},
        {"block", ek_test::sample_bytes(kBlock, 3)},
        {"block+1", ek_test::sample_bytes(kBlock + 1, 4)},
        {"bgzf-1", ek_test::sample_bytes(kBgzfBlock - 1, 5)},
        {"bgzf", ek_test::sample_bytes(kBgzfBlock, 6)},
        {"bgzf+1", ek_test::sample_bytes(kBgzfBlock + 1, 7)},
        // Incompressible: BGZF members must fall back to stored blocks.
        {"random", random_bytes(3 * kBgzfBlock + 5)},
        {"zeros", Bytes(5 * kBlock + 17, 0)},
        {"words", ek_test::sample_bytes(700000, 8)},
    };
}

struct Output {
    Bytes gz, index, gzi;
    int32_t open = EK_OK;  // open's status
};

Output compress(const Bytes &input, const ek_pgz_compressor *table, int64_t level, int64_t members,
                int64_t threads) {
    ek_test::PgzStream pgz({.threads = threads, .block = kBlock, .level = -1});
    MemStream base, index, gzi;
    EXPECT_EQ(ek_stream_pgz_set_compressor(pgz.get(), table), EK_OK);
    EXPECT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_COMPRESS_LEVEL, level), EK_OK);
    EXPECT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_MEMBERS, members), EK_OK);
    EXPECT_EQ(
        ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_INDEX_SPACING, ek_test::kSpacing),
        EK_OK);
    EXPECT_EQ(ek_stream_pgz_set_index_target(pgz.get(), index.handle()), EK_OK);
    if (members != EK_PGZ_ONE_MEMBER) {
        EXPECT_EQ(ek_stream_pgz_set_gzi_target(pgz.get(), gzi.handle()), EK_OK);
    }
    Output out;
    out.open = ek_stream_pgz_open(pgz.get(), nullptr, EK_OPEN_MODE_WRITE);
    if (out.open != EK_OK)
        return out;
    ek_stream_set_base(pgz.get(), base.handle());
    ek_test::write_pieces(pgz.get(), input, 50000);
    EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
    out.gz = base.data;
    out.index = index.data;
    out.gzi = gzi.data;
    return out;
}

// A shell line that prints `file` unless `check` (with {} for the file)
// succeeds.
std::string check_line(const std::string &check, const std::string &file) {
    std::string line = check;
    for (size_t at = line.find("{}"); at != std::string::npos; at = line.find("{}"))
        line.replace(at, 2, "'" + file + "'");
    return "(" + line + ") >/dev/null 2>&1 || echo '" + file + "'\n";
}

TEST(StreamPgzCompressor, EveryTableLevelModeAndThreadCount) {
    ek_test::TempDir dir;
    const std::vector<Input> ins = inputs();
    std::string script;  // one shell run checks every file with the peers
    for (const Input &in : ins)
        ek_test::write_file(dir.file(std::string(in.name) + ".plain"), in.bytes);
    for (const Table &t : tables()) {
        for (const int64_t level : t.levels) {
            for (const Mode &mode : kModes) {
                for (const Input &in : ins) {
                    SCOPED_TRACE(testing::Message() << t.name << " level " << level << ", "
                                                    << mode.name << ", " << in.name);
                    const Output one = compress(in.bytes, t.table, level, mode.members, 1);
                    if ((t.table->caps & EK_PGZ_CAP_CONTINUE) == 0 &&
                        mode.members == EK_PGZ_ONE_MEMBER) {
                        EXPECT_EQ(one.open, EK_PARAM_ERROR);
                        continue;
                    }
                    ASSERT_EQ(one.open, EK_OK);
                    for (const int64_t threads : {2, 8}) {
                        const Output many =
                            compress(in.bytes, t.table, level, mode.members, threads);
                        EXPECT_TRUE(many.gz == one.gz) << threads << " threads";
                        EXPECT_TRUE(many.index == one.index) << threads << " threads";
                        EXPECT_TRUE(many.gzi == one.gzi) << threads << " threads";
                    }
                    {
                        ek_test::Reader reader(one.gz, 2);
                        ASSERT_EQ(reader.import(one.index), EK_OK);
                        EXPECT_TRUE(reader.read_all({100000}) == in.bytes);
                    }
                    const std::string name = std::string(t.name) + "." + std::to_string(level) +
                                             "." + mode.name + "." + in.name;
                    const std::string gz = dir.file(name + ".gz");
                    const std::string plain = dir.file(std::string(in.name) + ".plain");
                    ek_test::write_file(gz, one.gz);
                    script += check_line("gzip -dc {} | cmp -s - '" + plain + "'", gz);
                    if (mode.members != EK_PGZ_BGZF)
                        continue;
                    ek_test::write_file(gz + ".gzi", one.gzi);
                    script += check_line("bgzip -t {}", gz);
                    script += check_line("bgzip -dc {} | cmp -s - '" + plain + "'", gz);
                    script += check_line("htsfile {} | grep -q BGZF-compressed", gz);
                    // A ranged read through the .gzi: from the middle of a
                    // member across the next member boundaries.
                    if (in.bytes.size() > 2 * kBgzfBlock) {
                        const size_t from = kBgzfBlock / 2, len = kBgzfBlock + 1000;
                        const std::string part = dir.file(name + ".part");
                        ek_test::write_file(
                            part, Bytes(in.bytes.begin() + from, in.bytes.begin() + from + len));
                        script +=
                            check_line("bgzip -b " + std::to_string(from) + " -s " +
                                           std::to_string(len) + " {} | cmp -s - '" + part + "'",
                                       gz);
                    }
                }
            }
        }
    }
    for (const char *peer : {"gzip", "bgzip", "htsfile"})
        ASSERT_TRUE(ek_test::expect_program_of(peer));
    const std::string list = dir.file("failed");
    ek_test::write_file(dir.file("check.sh"), script);
    EXPECT_EQ(run("sh '" + dir.file("check.sh") + "' > '" + list + "'"), 0);
    EXPECT_EQ(ek_test::read_file<std::string>(list), "") << "these failed a peer's check";
}

// bgzip's .gzi of its own file lists every member start but the first and
// the end-of-file member; the writer's .gzi of the same input lists the
// same uncompressed offsets, and bgzip reads ranges of our file with ours.
TEST(StreamPgzCompressor, GziAsBgzipWritesIt) {
    ek_test::TempDir dir;
    const Bytes input = ek_test::sample_bytes(5 * kBgzfBlock + 99, 9);
    const std::string plain = dir.file("in");
    ek_test::write_file(plain, input);
    ASSERT_TRUE(ek_test::expect_program_of("bgzip"));
    ASSERT_EQ(run("bgzip -i -c -I '" + plain + ".gz.gzi' '" + plain + "' > '" + plain + ".gz'"), 0);
    const Bytes theirs = ek_test::read_file(plain + ".gz.gzi");
    const Output ours = compress(input, ek_pgz_compressor_zlib(), 6, EK_PGZ_BGZF, 2);
    ASSERT_EQ(ours.gzi.size(), theirs.size());
    ASSERT_EQ(ours.gzi.size(), 8 + 5 * 16u);
    for (size_t at = 8; at < theirs.size(); at += 16) {
        EXPECT_EQ(ek_test::le(ours.gzi, at + 8, 8), ek_test::le(theirs, at + 8, 8));
        // The compressed offset is a BGZF header in our file.
        const auto in = static_cast<size_t>(ek_test::le(ours.gzi, at, 8));
        ASSERT_LT(in + 18, ours.gz.size());
        EXPECT_EQ(ours.gz[in], 0x1f);
        EXPECT_EQ(ours.gz[in + 12], 'B');
    }
}

}  // namespace
