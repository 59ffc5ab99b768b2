// `ekgz cat`: an uncompressed byte range through the index, at the offsets
// where an off-by-one would show (the first byte, a point and the bytes
// either side, inside a span, the last byte), with the index written by the
// compressor, built on the spot, or built and saved with --index; past the
// end is an error.

#include <string>
#include <vector>

#include "ekgz_support.h"

namespace ekgz_test {
namespace {

using Cat = EkgzTest;

// The writer's blocks are 128 KiB; with a spacing of 64 KiB every block
// boundary is an index point.
constexpr int64_t kPoint = 128 * 1024;

TEST_F(Cat, RangesMatchTheBytes) {
    const std::string input = mixed_bytes(5 * kPoint + 777, 3);
    const auto size = static_cast<int64_t>(input.size());
    write_file(dir_ / "data", input);
    ASSERT_EQ(sh("$E -k -i --spacing 64K data && gzip -c data > plain.gz", dir_).status, 0);
    struct Range {
        const char *name;
        std::string args;
        int64_t offset;
        int64_t length;
    };
    const std::vector<Range> cases = {
        {"the first byte", "--offset 0 --length 1", 0, 1},
        {"inside a span", "--offset 1000 --length 5000", 1000, 5000},
        {"on a point", "--offset 131072 --length 4096", kPoint, 4096},
        {"a byte before a point", "--offset 131071 --length 2", kPoint - 1, 2},
        {"a byte after a point", "--offset 131073 --length 4096", kPoint + 1, 4096},
        {"across several spans", "--offset 100000 --length 400000", 100000, 400000},
        {"the last byte", "--offset " + std::to_string(size - 1), size - 1, 1},
        {"to the end", "--offset 300000", 300000, size - 300000},
        {"a range", "--range 131071-131072", kPoint - 1, 2},
        {"sizes with a suffix", "--offset 128K --length 1K", kPoint, 1024},
    };
    for (const char *file : {"data.gz", "plain.gz"}) {
        for (const Range &c : cases) {
            SCOPED_TRACE(std::string(file) + ", " + c.name);
            const Result run = sh("$E cat " + c.args + " " + file, dir_);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(run.out ==
                        input.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.length)))
                << run.out.size() << " bytes";
        }
    }
    // Past the end: an error, nothing written. A length past the end: the
    // bytes there are and a warning.
    const Result past = sh("$E cat --offset " + std::to_string(size) + " data.gz", dir_);
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.out, "");
    EXPECT_NE(past.err.find("past the end"), std::string::npos) << past.err;
    const Result longer =
        sh("$E cat --offset " + std::to_string(size - 10) + " --length 20 data.gz", dir_);
    EXPECT_EQ(longer.status, 2);
    EXPECT_TRUE(longer.out == input.substr(static_cast<size_t>(size - 10)));
    // --index keeps the index it built; info then finds it.
    EXPECT_EQ(sh("$E cat --offset 5 --length 5 --index plain.gz", dir_).status, 0);
    const Result info = sh("$E info plain.gz", dir_);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("(imported)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("uncompressed size: " + std::to_string(size)), std::string::npos)
        << info.out;
}

TEST_F(Cat, WrongCommandLinesAreRefused) {
    write_file(dir_ / "data", "x");
    ASSERT_EQ(sh("gzip data", dir_).status, 0);
    for (const char *args : {"cat data.gz", "cat --offset x data.gz", "cat --range 9-3 data.gz",
                             "cat --offset 0", "index --format zip data.gz", "-p 0 data.gz"}) {
        SCOPED_TRACE(args);
        const Result run = sh(std::string("$E ") + args, dir_);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("ekgz: ", 0), 0u) << run.err;
    }
}

}  // namespace
}  // namespace ekgz_test
