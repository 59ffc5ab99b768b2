// The parallel gzip writer's members read back by real gzip readers: the gzip
// and pigz programs, python's gzip module, and the library's deflate stream.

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

}  // namespace
