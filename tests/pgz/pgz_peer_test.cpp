// The parallel gzip writer's members read back by real gzip readers: the gzip
// and pigz programs, python's gzip module, and the library's deflate stream;
// the name and time its header stores, as gzip -N restores them.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pgz_support.h"

namespace {

using ek_test::Bytes;
using ek_test::run;

constexpr size_t kBlock = EK_STREAM_PGZ_MIN_BLOCK;

Bytes random_bytes(size_t size) {
    std::mt19937 rng(11);
    Bytes out(size);
    for (uint8_t &b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

TEST(StreamPgzPeer, RoundTripsThroughEveryReader) {
    ek_test::TempDir dir;
    struct Input {
        const char *name;
        Bytes bytes;
    };
    const std::vector<Input> inputs = {
        {"empty", {}},
        {"one", ek_test::sample_bytes(1, 1)},
        {"block-1", ek_test::sample_bytes(kBlock - 1, 2)},
        {"block", ek_test::sample_bytes(kBlock, 3)},
        {"block+1", ek_test::sample_bytes(kBlock + 1, 4)},
        {"random", random_bytes(3 * kBlock + 1)},     // stored blocks at every level
        {"2MiB", ek_test::sample_bytes(2 << 20, 5)},  // a whole number of blocks
        {"3MiB+", ek_test::sample_bytes((3 << 20) + 333, 6)},
    };
    const int levels[] = {0, 1, 6, 9};
    // Write sizes from single bytes to several blocks at once; single bytes
    // only where the input is small.
    const size_t pieces[] = {1, 1000, kBlock + 3, 3 * kBlock + 7};

    std::string python_pairs;
    for (size_t i = 0; i < inputs.size(); i++) {
        const Input &in = inputs[i];
        const std::string plain = dir.file(std::string(in.name) + ".plain");
        ek_test::write_file(plain, in.bytes);
        for (size_t l = 0; l < std::size(levels); l++) {
            size_t piece = pieces[(i + l) % std::size(pieces)];
            if (piece == 1 && in.bytes.size() > 4 * kBlock)
                piece = 100;
            SCOPED_TRACE(testing::Message()
                         << in.name << ", level " << levels[l] << ", pieces of " << piece);
            const Bytes gz =
                ek_test::pgz_compress(in.bytes, {.threads = 3, .level = levels[l]}, piece);
            EXPECT_EQ(ek_test::decompress(gz, 31), in.bytes);
            const std::string file =
                dir.file(std::string(in.name) + "." + std::to_string(levels[l]) + ".gz");
            ek_test::write_file(file, gz);
            EXPECT_EQ(run("gzip -dc '" + file + "' | cmp -s - '" + plain + "'"), 0);
            EXPECT_EQ(run("pigz -dc '" + file + "' | cmp -s - '" + plain + "'"), 0);
            python_pairs += " '" + file + "' '" + plain + "'";
        }
    }
    // One python for all of them: each member must read back to its input.
    const std::string script =
        "import gzip, sys\n"
        "a = sys.argv[1:]\n"
        "bad = [g for g, p in zip(a[0::2], a[1::2])"
        " if gzip.open(g).read() != open(p, 'rb').read()]\n"
        "print(*bad)\n"
        "sys.exit(1 if bad else 0)\n";
    EXPECT_EQ(run("python3 -c \"" + script + "\"" + python_pairs), 0);
}

// The first header carries the name and time set, in one member and in
// independent members (only there: the file grows by the name once); BGZF
// and a writer without the setting store neither, and gzip -N then falls
// back on the file's own name and time.
TEST(StreamPgzPeer, NameAndTimeAsGzipRestoresThem) {
    constexpr int64_t kTime = 1577934245;  // 2020-01-02 03:04:05 UTC
    constexpr int64_t kFileTime = 1000;    // the .gz file's own
    const Bytes input = ek_test::sample_bytes(3 * kBlock + 5, 8);
    const struct {
        int32_t members;
        bool named;
        const char *restored;  // the file gzip -N -d writes
        int64_t time;          // and its modification time
    } cases[] = {
        {EK_PGZ_ONE_MEMBER, true, "notes.txt", kTime},
        {EK_PGZ_INDEPENDENT, true, "notes.txt", kTime},
        {EK_PGZ_BGZF, true, "x", kFileTime},
        {EK_PGZ_ONE_MEMBER, false, "x", kFileTime},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "members " << c.members << ", named " << c.named);
        // The file without the setting, then with it (where the case sets it).
        Bytes written[2];
        for (const bool second : {false, true}) {
            const bool named = second && c.named;
            ek_test::PgzStream pgz({.threads = 2, .level = 6});
            ASSERT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_MEMBERS, c.members),
                      EK_OK);
            if (named) {
                ASSERT_EQ(ek_stream_pgz_set_name_time(pgz.get(), "notes.txt", kTime), EK_OK);
            }
            ek_test::MemBuffer base;
            pgz.open(base.handle());
            EXPECT_EQ(ek_stream_pgz_set_name_time(pgz.get(), "late", 1), EK_OPEN_ERROR);
            ek_test::write_pieces(pgz.get(), input, 40000);
            ASSERT_EQ(ek_stream_close(pgz.get()), EK_OK);
            written[second ? 1 : 0] = base.bytes();
        }
        const size_t grown = c.named && c.members != EK_PGZ_BGZF ? sizeof "notes.txt" : 0;
        EXPECT_EQ(written[1].size(), written[0].size() + grown);

        ek_test::TempDir dir;
        ek_test::write_file(dir.file("x.gz"), written[1]);
        ASSERT_EQ(run("cd '" + dir.path().string() + "' && touch -d @" + std::to_string(kFileTime) +
                      " x.gz && gzip -N -d x.gz && test \"$(stat -c %Y " + c.restored +
                      ")\" = " + std::to_string(c.time)),
                  0);
        EXPECT_TRUE(ek_test::read_file(dir.file(c.restored)) == input);
    }
    // The time's 32 bits, and no setting while open (above).
    ek_test::PgzStream pgz;
    EXPECT_EQ(ek_stream_pgz_set_name_time(pgz.get(), "a", -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_pgz_set_name_time(pgz.get(), "a", int64_t{1} << 32), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_pgz_set_name_time(pgz.get(), nullptr, 0), EK_OK);
    EXPECT_EQ(ek_stream_pgz_set_name_time(nullptr, "a", 0), EK_PARAM_ERROR);
}

}  // namespace
