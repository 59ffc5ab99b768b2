// A grown buffer that cannot be enlarged: the write answers EK_MEM_ERROR,
// writes nothing and leaves the bytes held as they were, and the next write,
// with memory to be had again, works. The memory stream's realloc calls
// reach the failing version below through the linker's --wrap.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "ek/ek_stream_mem.h"
#include "sample_data.h"

extern "C" {
void *__real_realloc(void *data, size_t size);
}

namespace {

std::atomic<bool> fail_next{false};

}  // namespace

extern "C" {
void *__wrap_realloc(void *data, size_t size) {
    return fail_next.exchange(false) ? nullptr : __real_realloc(data, size);
}
}

namespace {

using Bytes = std::vector<uint8_t>;

Bytes held(ek_stream *stream) {
    const void *data = nullptr;
    int64_t size = 0;
    EXPECT_EQ(ek_stream_mem_get_buffer(stream, &data, &size), EK_OK);
    const auto *first = static_cast<const uint8_t *>(data);
    return size > 0 ? Bytes(first, first + size) : Bytes{};
}

TEST(StreamMemAlloc, AWriteThatCannotGrowWritesNothing) {
    const Bytes sample = ek_test::sample_bytes(100000, 29);
    const auto *bytes = sample.data();
    for (const int32_t first : {0, 10}) {
        SCOPED_TRACE(first);
        ek_stream *s = ek_stream_mem_create(nullptr);
        ASSERT_EQ(ek_stream_mem_open_write(s), EK_OK);
        ASSERT_EQ(ek_stream_mem_write(s, bytes, first), first);
        fail_next = true;
        EXPECT_EQ(ek_stream_mem_write(s, bytes + first, 50000), EK_MEM_ERROR);
        EXPECT_FALSE(fail_next);  // the write did ask for memory
        EXPECT_EQ(ek_stream_mem_error(s), ENOMEM);
        EXPECT_EQ(ek_stream_mem_tell(s), first);
        EXPECT_EQ(held(s), Bytes(sample.begin(), sample.begin() + first));
        int64_t total = -1;
        ASSERT_EQ(ek_stream_mem_get_prop_int64(s, EK_STREAM_PROP_TOTAL_OUT, &total), EK_OK);
        EXPECT_EQ(total, first);

        ASSERT_EQ(ek_stream_mem_write(s, bytes + first, 50000), 50000);
        EXPECT_TRUE(held(s) == Bytes(sample.begin(), sample.begin() + first + 50000));
        ek_stream_mem_delete(&s);
    }
}

}  // namespace
