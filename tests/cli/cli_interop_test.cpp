// gzip files shared with the world: what wendle writes, the installed gzip
// reads; what gzip and python's gzip module write (header fields included),
// wendle extracts exactly.

#include <string>
#include <vector>

#include "cli_support.h"

namespace cli_test {
namespace {

// Text and incompressible bytes, long enough for several copy pieces and
// deflate buffers.
std::string mixed_input() {
    return text_bytes(150000) + random_bytes(70000, 7) + "end\n";
}

using Interop = CliTest;

TEST_F(Interop, GzipReadsEveryLevel) {
    const std::string input = mixed_input();
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        write_file(dir_ / "data.bin", input);
        const RunResult run = run_wendle({"-" + std::to_string(level), "data.bin"}, dir_);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(shell("gzip -t data.bin.gz", dir_), 0);
        EXPECT_EQ(gunzip_file(dir_ / "data.bin.gz", dir_), input);
        if (level == 0) {
            EXPECT_GT(fs::file_size(dir_ / "data.bin.gz"), input.size());
        }
    }
}

TEST_F(Interop, EmptyFileRoundTrip) {
    write_file(dir_ / "empty", "");
    RunResult run = run_wendle({"empty"}, dir_);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(shell("gzip -t empty.gz", dir_), 0);
    EXPECT_EQ(gunzip_file(dir_ / "empty.gz", dir_), "");
    fs::remove(dir_ / "empty");
    run = run_wendle({"-x", "empty.gz"}, dir_);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::exists(dir_ / "empty"));
    EXPECT_EQ(read_file(dir_ / "empty"), "");
}

TEST_F(Interop, ExtractsWhatGzipWrites) {
    const std::string input = mixed_input();
    for (const char *flags : {"-1", "-9", "-n", "", "-6 -n"}) {
        SCOPED_TRACE(std::string("gzip ") + flags);
        write_file(dir_ / "g.gz", gzip_of(input, flags, dir_));
        const RunResult run = run_wendle({"-x", "-d", "out", "g.gz"}, dir_);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(read_file(dir_ / "out/g"), input);
    }
}

// python's gzip module writes a file name and a modification time; the hand
// made header adds FTEXT, FEXTRA, FCOMMENT and a header CRC (FHCRC).
TEST_F(Interop, ExtractsPythonHeaders) {
    const std::string script = R"PY(
import gzip, struct, sys, zlib
data = open('input', 'rb').read()
with open('named.gz', 'wb') as raw:
    with gzip.GzipFile(filename='original name.txt', mode='wb', fileobj=raw, mtime=1234567890) as gz:
        gz.write(data)
flags = 0x01 | 0x02 | 0x04 | 0x08 | 0x10
header = b'\x1f\x8b\x08' + bytes([flags]) + struct.pack('<I', 987654321) + b'\x00\x03'
extra = b'AB' + struct.pack('<H', 5) + b'hello' + b'CD' + struct.pack('<H', 0)
header += struct.pack('<H', len(extra)) + extra
header += b'name.txt\x00' + b'a comment, with some words\x00'
header += struct.pack('<H', zlib.crc32(header) & 0xffff)
deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
body = deflate.compress(data) + deflate.flush()
trailer = struct.pack('<II', zlib.crc32(data), len(data) & 0xffffffff)
open('fields.gz', 'wb').write(header + body + trailer)
bad = bytearray(header)
bad[-1] ^= 0xff
open('badhcrc.gz', 'wb').write(bytes(bad) + body + trailer)
)PY";
    const std::string input = mixed_input();
    write_file(dir_ / "input", input);
    write_file(dir_ / "make.py", script);
    ASSERT_EQ(shell("python3 make.py", dir_), 0);
    for (const std::string &name : std::vector<std::string>{"named", "fields"}) {
        SCOPED_TRACE(name);
        const RunResult run = run_wendle({"-x", name + ".gz"}, dir_);
        EXPECT_EQ(run.out, kBanner + "-x " + name + ".gz \nDecompressing to " + name +
                               "\nOperation completed successfully\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(read_file(dir_ / name), input);
    }
    // A header whose CRC does not match is corrupt data.
    const RunResult run = run_wendle({"-x", "badhcrc.gz"}, dir_);
    EXPECT_EQ(run.out, kBanner +
                           "-x badhcrc.gz \nDecompressing to badhcrc\n"
                           "Error -1 in zlib stream (-3)\n");
    EXPECT_EQ(run.status, 255);
    EXPECT_FALSE(fs::exists(dir_ / "badhcrc"));
}

}  // namespace
}  // namespace cli_test
