// Every compressing stream stacked on the memory stream writes the bytes it
// writes to a file, and reads back from memory what it reads from a file;
// a fixed buffer or a growth limit that is too small makes the stack fail
// and keeps what fitted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../stream/test_files.h"
#include "ek/ek_stream_pgz.h"
#include "ek/ek_stream_zlib.h"
#include "ek/ek_stream_zstd.h"
#include "mem_stack.h"

namespace {

using ek_test::Bytes;
using ek_test::Layer;

Layer gzip_layer() {
    return {ek_stream_zlib_get_interface(),
            {{EK_STREAM_PROP_COMPRESS_WINDOW, 31}, {EK_STREAM_PROP_COMPRESS_LEVEL, 6}}};
}

Layer pgz_layer() {
    return {ek_stream_pgz_get_interface(),
            {{EK_STREAM_PROP_THREADS, 3},
             {EK_STREAM_PROP_BLOCK_SIZE, EK_STREAM_PGZ_MIN_BLOCK},
             {EK_STREAM_PROP_COMPRESS_LEVEL, 6}}};
}

Layer zstd_layer() {
    return {ek_stream_zstd_get_interface(), {{EK_STREAM_PROP_COMPRESS_LEVEL, 3}}};
}

// Inputs: nothing, one byte, and enough for several of every stream's work
// buffers and of the writer's blocks.
std::vector<Bytes> inputs() {
    return {Bytes{}, Bytes{'x'}, ek_test::sample_bytes(300000, 17)};
}

struct StackCase {
    const char *name;
    Layer writer;
    Layer reader;  // reads what the writer wrote
};

TEST(StreamMemStack, SameBytesAsThroughFiles) {
    const StackCase cases[] = {
        {"deflate, gzip framing", gzip_layer(), gzip_layer()},
        {"parallel gzip writer", pgz_layer(), gzip_layer()},
        {"zstd", zstd_layer(), zstd_layer()},
    };
    for (const StackCase &c : cases) {
        for (const Bytes &input : inputs()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(input.size()) + " bytes");
            const Bytes in_memory = ek_test::write_to_memory(c.writer, input);
            ASSERT_FALSE(in_memory.empty());
            EXPECT_TRUE(in_memory == ek_test::write_to_file(c.writer, input));
            EXPECT_TRUE(ek_test::read_from_memory(c.reader, in_memory) == input);
            EXPECT_TRUE(ek_test::read_from_file(c.reader, in_memory) == input);
        }
    }
}

// The gzip made in memory is the world's gzip: the gzip program takes it.
TEST(StreamMemStack, GzipProgramReadsWhatMemoryHolds) {
    const Bytes input = ek_test::sample_bytes(300000, 18);
    ek_test::TempDir dir;
    for (const Layer &layer : {gzip_layer(), pgz_layer()}) {
        const std::string packed = dir.file("packed.gz"), unpacked = dir.file("unpacked");
        ek_test::write_file(packed, ek_test::write_to_memory(layer, input));
        ASSERT_EQ(ek_test::run("gzip -dc '" + packed + "' > '" + unpacked + "'"), 0);
        EXPECT_TRUE(ek_test::read_file(unpacked) == input);
    }
}

// A stack whose memory has room for all but the last byte fails, at a write
// or at close, and the memory holds the start of the compressed bytes: the
// whole of them up to the last byte in a fixed buffer, what whole writes
// brought before the limit in a grown one.
TEST(StreamMemStack, TooLittleRoomFailsTheStack) {
    const Bytes input = ek_test::sample_bytes(300000, 19);
    for (const Layer &layer : {gzip_layer(), pgz_layer(), zstd_layer()}) {
        const Bytes whole = ek_test::write_to_memory(layer, input);
        const auto room = static_cast<int64_t>(whole.size()) - 1;
        SCOPED_TRACE(whole.size());

        Bytes buffer(whole.size());
        ek_stream *fixed = ek_stream_mem_create(nullptr);
        ASSERT_EQ(ek_stream_mem_open_fixed(fixed, buffer.data(), room), EK_OK);
        EXPECT_LT(ek_test::write_through(layer, fixed, input), 0);
        const void *data = nullptr;
        int64_t size = 0;
        ASSERT_EQ(ek_stream_mem_get_buffer(fixed, &data, &size), EK_OK);
        EXPECT_EQ(size, room);
        EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + room) ==
                    Bytes(whole.begin(), whole.begin() + room));
        EXPECT_EQ(buffer.back(), 0);  // never touched
        ek_stream_mem_delete(&fixed);

        ek_stream *grown = ek_stream_mem_create(nullptr);
        ASSERT_EQ(ek_stream_mem_set_prop_int64(grown, EK_STREAM_PROP_SIZE_MAX, room), EK_OK);
        ASSERT_EQ(ek_stream_mem_open_write(grown), EK_OK);
        EXPECT_LT(ek_test::write_through(layer, grown, input), 0);
        ASSERT_EQ(ek_stream_mem_get_buffer(grown, &data, &size), EK_OK);
        EXPECT_LT(size, room + 1);
        const auto *held = static_cast<const uint8_t *>(data);
        EXPECT_TRUE(size == 0 ||
                    Bytes(held, held + size) == Bytes(whole.begin(), whole.begin() + size));
        ek_stream_mem_delete(&grown);
    }
}

}  // namespace
