// The ISA-L stream against real peers: files made at test time by gzip, pigz
// and python3's gzip and zlib read back through the stream, and the bytes
// compared with `gzip -dc` (or the original) and with the deflate stream's.

#include <gtest/gtest.h>

#include <string>

#include "../zlib/zlib_test_util.h"
#include "isal_test_util.h"

namespace {

using ek_test::Bytes;
using ek_test::read_clean;
using ek_test::read_file;
using ek_test::ReadOptions;
using ek_test::run;
using ek_test::TempDir;

// A python3 program run over the files `in`, `small` and `empty` of the
// current directory, writing `out`.
std::string python(const std::string &body) {
    return "python3 -c \"import gzip, struct, zlib\n"
           "data = open('in', 'rb').read()\n"
           "small = open('small', 'rb').read()\n" +
           body + "\"";
}

struct PeerCase {
    const char *name;
    std::string make;  // shell command in the scratch directory, writes `out`
    int64_t window;    // how the stream reads it
    bool one_member;   // the deflate stream reads it all
};

std::ostream &operator<<(std::ostream &os, const PeerCase &c) {
    return os << c.name;
}

const PeerCase kCases[] = {
    {"gzip -1", "gzip -1 -c in > out", 31, true},
    {"gzip -9", "gzip -9 -c in > out", 31, true},
    {"gzip -n", "gzip -n -c in > out", 31, true},
    {"pigz", "pigz -c in > out", 31, true},
    {"pigz -i", "pigz -i -c in > out", 31, true},
    {"pigz --rsyncable", "pigz --rsyncable -c in > out", 31, true},
    {"python gzip with name and mtime",
     python("f = open('out', 'wb')\n"
            "gzip.GzipFile('named.txt', 'wb', 9, f, 1234567890).write(data)\n"
            "f.close()"),
     31, true},
    // FTEXT, FHCRC, FEXTRA, FNAME and FCOMMENT, with a header CRC over all.
    {"hand-built header",
     python("h = b'\\x1f\\x8b\\x08\\x1f' + struct.pack('<I', 1700000000) + b'\\x02\\x03'\n"
            "extra = b'AB\\x03\\x00xyzCD\\x00\\x00'\n"
            "h += struct.pack('<H', len(extra)) + extra + b'name.txt\\x00a comment\\x00'\n"
            "h += struct.pack('<H', zlib.crc32(h) & 0xffff)\n"
            "c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
            "body = c.compress(data) + c.flush()\n"
            "open('out', 'wb').write(h + body + struct.pack('<II', zlib.crc32(data), "
            "len(data)))"),
     31, true},
    {"stored blocks",
     python("c = zlib.compressobj(0, zlib.DEFLATED, 31)\n"
            "open('out', 'wb').write(c.compress(data) + c.flush())"),
     31, true},
    {"members", "gzip -c in > out && gzip -1 -c small >> out && pigz -c in >> out", 31, false},
    {"empty members", "gzip -c empty > out && gzip -c small >> out && gzip -c empty >> out", 31,
     false},
    {"only an empty member", "gzip -c empty > out", 31, true},
    {"zlib", python("open('out', 'wb').write(zlib.compress(data, 9))"), 15, true},
    {"zlib stored",
     python("c = zlib.compressobj(0, zlib.DEFLATED, 15)\n"
            "open('out', 'wb').write(c.compress(data) + c.flush())"),
     15, true},
    {"raw deflate",
     python("c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
            "open('out', 'wb').write(c.compress(data) + c.flush())"),
     -15, true},
};

class IsalPeer : public ::testing::TestWithParam<PeerCase> {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // Large enough for several refills of the stream's input buffer.
        ek_test::write_file(dir_->file("in"), ek_test::sample_bytes(700000, 7));
        ek_test::write_file(dir_->file("small"), ek_test::sample_bytes(3000, 8));
        ek_test::write_file(dir_->file("empty"), ek_test::Bytes{});
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string in_dir(const std::string &command) {
        return "cd '" + dir_->path().string() + "' && " + command;
    }

    static TempDir *dir_;
};

TempDir *IsalPeer::dir_ = nullptr;

TEST_P(IsalPeer, ReadsWhatThePeersRead) {
    const PeerCase &c = GetParam();
    ASSERT_EQ(run(in_dir(c.make)), 0) << c.make;
    const Bytes packed = read_file(dir_->file("out"));
    Bytes expected;
    if (c.window == 31) {
        ASSERT_EQ(run(in_dir("gzip -dc out > expected")), 0);
        expected = read_file(dir_->file("expected"));
    } else {
        expected = read_file(dir_->file("in"));
    }

    const ReadOptions ways[] = {
        {c.window, 16384, 0, 0},    // as the tool's copy reads
        {c.window, 4093, 1001, 0},  // odd sizes on both sides
        {c.window, 1 << 20, 0, 0},  // one large read
    };
    for (const ReadOptions &way : ways) {
        SCOPED_TRACE("read " + std::to_string(way.read_size) + ", base chunk " +
                     std::to_string(way.base_chunk));
        EXPECT_EQ(read_clean(packed, way), expected);
    }

    const Bytes deflate_stream = ek_test::decompress(packed, c.window);
    if (c.one_member) {
        EXPECT_EQ(deflate_stream, expected);
    } else {
        // The deflate stream stops after the first member.
        ASSERT_LE(deflate_stream.size(), expected.size());
        EXPECT_TRUE(std::equal(deflate_stream.begin(), deflate_stream.end(), expected.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IsalPeer, ::testing::ValuesIn(kCases), [](const auto &test_param) {
    std::string name = test_param.param.name;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Byte-sized reads from a base that hands out a few bytes at a time: every
// header piece, member boundary and trailer is split across refills.
TEST(IsalPeerSmall, TinyPiecesGiveTheSameBytes) {
    TempDir dir;
    const Bytes a = ek_test::sample_bytes(5000, 3), b = ek_test::sample_bytes(300, 4);
    ek_test::write_file(dir.file("a"), a);
    ek_test::write_file(dir.file("b"), b);
    ASSERT_EQ(run("cd '" + dir.path().string() +
                  "' && gzip -9 -c a > out && gzip -c /dev/null >> out && pigz -c b >> out"),
              0);
    const Bytes packed = read_file(dir.file("out"));
    for (const int32_t chunk : {1, 2, 3, 7}) {
        for (const int32_t size : {1, 5, 64}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + ", read " + std::to_string(size));
            EXPECT_EQ(read_clean(packed, {31, size, chunk, 0}), ek_test::cat(a, b));
        }
    }
}

}  // namespace
