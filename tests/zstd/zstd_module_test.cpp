// Links the shipped object ek_stream_zstd.o beside the stream layer and moves
// data through it, file to file, both ways.

#include "ek/ek_stream_os.h"
#include "zstd_support.h"

using namespace zstd_test;

namespace {

// Copies the file `from` into the file `to` through a zstd stream opened with
// mode, stacked on the target when writing and on the source when reading.
int32_t copy_through(const std::string &from, const std::string &to, int32_t mode) {
    ek_stream *source = nullptr, *target = nullptr, *zstd = nullptr;
    ek_stream_create(&source, ek_stream_os_get_interface());
    ek_stream_create(&target, ek_stream_os_get_interface());
    ek_stream_create(&zstd, ek_stream_zstd_get_interface());
    EXPECT_EQ(ek_stream_open(source, from.c_str(), EK_OPEN_MODE_READ), EK_OK);
    EXPECT_EQ(ek_stream_open(target, to.c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE), EK_OK);
    EXPECT_EQ(ek_stream_set_prop_int64(zstd, EK_STREAM_PROP_COMPRESS_LEVEL, 5), EK_OK);
    EXPECT_EQ(ek_stream_open(zstd, nullptr, mode), EK_OK);
    const bool writing = mode == EK_OPEN_MODE_WRITE;
    ek_stream_set_base(zstd, writing ? target : source);
    int32_t status =
        writing ? ek_stream_copy_to_end(zstd, source) : ek_stream_copy_to_end(target, zstd);
    if (ek_stream_close(zstd) != EK_OK)
        status = EK_CLOSE_ERROR;
    ek_stream_close(target);
    ek_stream_close(source);
    ek_stream_delete(&target);
    ek_stream_delete(&source);
    ek_stream_delete(&zstd);
    return status;
}

TEST(ZstdModule, RoundTripThroughFiles) {
    TempDir dir;
    const Bytes data = sample_bytes(3 << 20, 31);
    write_file(dir.file("plain"), data);
    ASSERT_EQ(copy_through(dir.file("plain"), dir.file("packed.zst"), EK_OPEN_MODE_WRITE), EK_OK);
    EXPECT_LT(read_file(dir.file("packed.zst")).size(), data.size());
    ASSERT_EQ(copy_through(dir.file("packed.zst"), dir.file("back"), EK_OPEN_MODE_READ), EK_OK);
    EXPECT_TRUE(read_file(dir.file("back")) == data);
    EXPECT_EQ(run_zstd("-t " + quoted(dir.file("packed.zst"))), 0);
}

}  // namespace
