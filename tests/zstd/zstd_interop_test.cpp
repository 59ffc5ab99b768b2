// The zstd stream against the zstd program, through real files: frames the
// program writes decode, and frames the stream writes decode with zstd -d.

#include <zstd_errors.h>

#include "ek/ek_stream_os.h"
#include "zstd_support.h"

using namespace zstd_test;

namespace {

// A file stream opened on path, closed and deleted at the end of the scope.
struct File {
    ek_stream *s = nullptr;
    File(const std::string &path, int32_t mode) {
        ek_stream_os_create(&s);
        EXPECT_EQ(ek_stream_os_open(s, path.c_str(), mode), EK_OK) << path;
    }
    ~File() {
        ek_stream_os_close(s);
        ek_stream_os_delete(&s);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
};

// Compresses data into the file through the zstd stream, at the level given
// (else with the level property unset).
void write_with_stream(const std::string &path, const Bytes &data, std::optional<int64_t> level) {
    File file(path, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    ek_test::MemStream source(data);
    Zstd z;
    if (level) {
        ASSERT_EQ(ek_stream_zstd_set_prop_int64(z.s, EK_STREAM_PROP_COMPRESS_LEVEL, *level), EK_OK);
    }
    ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.s, file.s);
    ASSERT_EQ(ek_stream_copy_to_end(z.s, source.handle()), EK_OK);
    ASSERT_EQ(ek_stream_close(z.s), EK_OK);
}

// Decompresses the file through the zstd stream; the status of the copy, and
// the stream's saved error through `error` when given.
int32_t read_with_stream(const std::string &path, Bytes &out, int32_t *error = nullptr) {
    File file(path, EK_OPEN_MODE_READ);
    ek_test::MemStream sink;
    Zstd z;
    EXPECT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.s, file.s);
    const int32_t status = ek_stream_copy_to_end(sink.handle(), z.s);
    out = sink.data;
    if (error != nullptr)
        *error = ek_stream_zstd_error(z.s);
    return status;
}

TEST(ZstdInterop, FramesOfTheZstdProgramDecode) {
    ScratchDir dir;
    const Bytes data = sample(1 << 20, 21);
    write_file(dir / "plain", data);
    for (const std::string options :
         {"-1", "-3", "-19", "--no-check", "--ultra -22", "--no-content-size -T2"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(run_zstd(options + " " + quoted(dir / "plain") + " -o " + quoted(dir / "p.zst")),
                  0);
        Bytes back;
        EXPECT_EQ(read_with_stream(dir / "p.zst", back), EK_OK);
        EXPECT_TRUE(back == data);
    }
}

TEST(ZstdInterop, SeveralFramesOfTheZstdProgramReadAsOne) {
    ScratchDir dir;
    const Bytes a = sample(300000, 22), b = sample(50000, 23);
    write_file(dir / "a", a);
    write_file(dir / "b", b);
    ASSERT_EQ(run_zstd("-5 " + quoted(dir / "a") + " -o " + quoted(dir / "a.zst")), 0);
    ASSERT_EQ(run_zstd("--no-check " + quoted(dir / "b") + " -o " + quoted(dir / "b.zst")), 0);
    // zstd -c with two inputs writes two frames one after the other.
    ASSERT_EQ(run_zstd("-c " + quoted(dir / "a") + " " + quoted(dir / "b") + " > " +
                       quoted(dir / "ab.zst")),
              0);
    const Bytes skip = {0x5e, 0x2a, 0x4d, 0x18, 3, 0, 0, 0, 'x', 'y', 'z'};
    write_file(dir / "all.zst", join(join(read_file(dir / "a.zst"), skip),
                                     join(read_file(dir / "b.zst"), read_file(dir / "ab.zst"))));
    ASSERT_EQ(run_zstd("-t " + quoted(dir / "all.zst")), 0) << "the program accepts it too";
    Bytes back;
    EXPECT_EQ(read_with_stream(dir / "all.zst", back), EK_OK);
    EXPECT_TRUE(back == join(join(a, b), join(a, b)));
}

TEST(ZstdInterop, FramesOfTheStreamDecodeWithTheZstdProgram) {
    struct Case {
        std::optional<int64_t> level;
        size_t size;
    };
    const Case cases[] = {{std::nullopt, 0}, {1, 1},      {3, 32768},
                          {19, 1 << 20},     {0, 100000}, {-5, 70000}};
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "level " << c.level.value_or(-99) << ", size " << c.size);
        const Bytes data = sample(c.size, static_cast<uint32_t>(c.size));
        write_with_stream(dir / "s.zst", data, c.level);
        EXPECT_EQ(run_zstd("-t " + quoted(dir / "s.zst")), 0);
        ASSERT_EQ(run_zstd("-d " + quoted(dir / "s.zst") + " -o " + quoted(dir / "s")), 0);
        EXPECT_TRUE(read_file(dir / "s") == data);
    }
    // The checksum the stream writes is the one the program checks.
    write_with_stream(dir / "bad.zst", sample(5000), std::nullopt);
    Bytes bad = read_file(dir / "bad.zst");
    bad.back() ^= 0x80;
    write_file(dir / "bad.zst", bad);
    EXPECT_NE(run_zstd("-t " + quoted(dir / "bad.zst")), 0);
}

// A file of the program cut short: both the program and the stream refuse it.
TEST(ZstdInterop, CutFileOfTheZstdProgramIsAnError) {
    ScratchDir dir;
    const Bytes data = sample(200000, 24);
    write_file(dir / "plain", data);
    ASSERT_EQ(run_zstd("-3 " + quoted(dir / "plain") + " -o " + quoted(dir / "p.zst")), 0);
    Bytes whole = read_file(dir / "p.zst");
    whole.resize(whole.size() - 1);
    write_file(dir / "p.zst", whole);
    ASSERT_NE(run_zstd("-t " + quoted(dir / "p.zst")), 0);
    Bytes back;
    int32_t error = 0;
    EXPECT_EQ(read_with_stream(dir / "p.zst", back, &error), EK_STREAM_ERROR);
    EXPECT_EQ(error, -static_cast<int32_t>(ZSTD_error_srcSize_wrong));
}

}  // namespace
