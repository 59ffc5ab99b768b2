// The zstd stream against the zstd program, through real files: frames the
// program writes decode, and frames the stream writes decode with zstd -d.

#include <zstd_errors.h>

#include "file_stream.h"
#include "zstd_support.h"

using namespace zstd_test;

namespace {

// Compresses data into the file through the zstd stream, at the level given
// (else with the level property unset).
void write_with_stream(const std::string &path, const Bytes &data, std::optional<int64_t> level) {
    ek_test::FileStream file(path, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    ek_test::MemBuffer source(data);
    Zstd z;
    if (level) {
        ASSERT_EQ(ek_stream_zstd_set_prop_int64(z.s, EK_STREAM_PROP_COMPRESS_LEVEL, *level), EK_OK);
    }
    ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.s, file.handle());
    ASSERT_EQ(ek_stream_copy_to_end(z.s, source.handle()), EK_OK);
    ASSERT_EQ(ek_stream_close(z.s), EK_OK);
}

// Decompresses the file through the zstd stream; the status of the copy, and
// the stream's saved error through `error` when given.
int32_t read_with_stream(const std::string &path, Bytes &out, int32_t *error = nullptr) {
    ek_test::FileStream file(path, EK_OPEN_MODE_READ);
    ek_test::MemBuffer sink;
    Zstd z;
    EXPECT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.s, file.handle());
    const int32_t status = ek_stream_copy_to_end(sink.handle(), z.s);
    out = sink.bytes();
    if (error != nullptr)
        *error = ek_stream_zstd_error(z.s);
    return status;
}

TEST(ZstdInterop, FramesOfTheZstdProgramDecode) {
    TempDir dir;
    const Bytes data = sample_bytes(1 << 20, 21);
    write_file(dir.file("plain"), data);
    for (const std::string options :
         {"-1", "-3", "-19", "--no-check", "--ultra -22", "--no-content-size -T2"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(run_zstd(options + " " + quoted(dir.file("plain")) + " -o " +
                           quoted(dir.file("p.zst"))),
                  0);
        Bytes back;
        EXPECT_EQ(read_with_stream(dir.file("p.zst"), back), EK_OK);
        EXPECT_TRUE(back == data);
    }
}

TEST(ZstdInterop, SeveralFramesOfTheZstdProgramReadAsOne) {
    TempDir dir;
    const Bytes a = sample_bytes(300000, 22), b = sample_bytes(50000, 23);
    write_file(dir.file("a"), a);
    write_file(dir.file("b"), b);
    ASSERT_EQ(run_zstd("-5 " + quoted(dir.file("a")) + " -o " + quoted(dir.file("a.zst"))), 0);
    ASSERT_EQ(run_zstd("--no-check " + quoted(dir.file("b")) + " -o " + quoted(dir.file("b.zst"))),
              0);
    // zstd -c with two inputs writes two frames one after the other.
    ASSERT_EQ(run_zstd("-c " + quoted(dir.file("a")) + " " + quoted(dir.file("b")) + " > " +
                       quoted(dir.file("ab.zst"))),
              0);
    const Bytes skip = {0x5e, 0x2a, 0x4d, 0x18, 3, 0, 0, 0, 'x', 'y', 'z'};
    write_file(dir.file("all.zst"),
               join(join(read_file(dir.file("a.zst")), skip),
                    join(read_file(dir.file("b.zst")), read_file(dir.file("ab.zst")))));
    ASSERT_EQ(run_zstd("-t " + quoted(dir.file("all.zst"))), 0) << "the program accepts it too";
    Bytes back;
    EXPECT_EQ(read_with_stream(dir.file("all.zst"), back), EK_OK);
    EXPECT_TRUE(back == join(join(a, b), join(a, b)));
}

TEST(ZstdInterop, FramesOfTheStreamDecodeWithTheZstdProgram) {
    struct Case {
        std::optional<int64_t> level;
        size_t size;
    };
    const Case cases[] = {{std::nullopt, 0}, {1, 1},      {3, 32768},
                          {19, 1 << 20},     {0, 100000}, {-5, 70000}};
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "level " << c.level.value_or(-99) << ", size " << c.size);
        const Bytes data = sample_bytes(c.size, static_cast<uint32_t>(c.size));
        write_with_stream(dir.file("s.zst"), data, c.level);
        EXPECT_EQ(run_zstd("-t " + quoted(dir.file("s.zst"))), 0);
        ASSERT_EQ(run_zstd("-d " + quoted(dir.file("s.zst")) + " -o " + quoted(dir.file("s"))), 0);
        EXPECT_TRUE(read_file(dir.file("s")) == data);
    }
    // The checksum the stream writes is the one the program checks.
    write_with_stream(dir.file("bad.zst"), sample_bytes(5000), std::nullopt);
    Bytes bad = read_file(dir.file("bad.zst"));
    bad.back() ^= 0x80;
    write_file(dir.file("bad.zst"), bad);
    EXPECT_EQ(run_zstd("-t " + quoted(dir.file("bad.zst"))), kZstdRefuses);
}

// A file of the program cut short: both the program and the stream refuse it.
TEST(ZstdInterop, CutFileOfTheZstdProgramIsAnError) {
    TempDir dir;
    const Bytes data = sample_bytes(200000, 24);
    write_file(dir.file("plain"), data);
    ASSERT_EQ(run_zstd("-3 " + quoted(dir.file("plain")) + " -o " + quoted(dir.file("p.zst"))), 0);
    Bytes whole = read_file(dir.file("p.zst"));
    whole.resize(whole.size() - 1);
    write_file(dir.file("p.zst"), whole);
    ASSERT_EQ(run_zstd("-t " + quoted(dir.file("p.zst"))), kZstdRefuses);
    Bytes back;
    int32_t error = 0;
    EXPECT_EQ(read_with_stream(dir.file("p.zst"), back, &error), EK_STREAM_ERROR);
    EXPECT_EQ(error, -static_cast<int32_t>(ZSTD_error_srcSize_wrong));
}

}  // namespace
