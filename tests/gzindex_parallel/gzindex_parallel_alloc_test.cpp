// Open of the seekable reader with worker threads when memory or a thread
// cannot be had: each allocation and thread start that open makes is failed
// in turn. Every such open must answer EK_MEM_ERROR and leave the stream
// closed with nothing running or held (the sanitizer builds check for leaks
// and stray threads), and the same object must then open and read through
// its index on its workers.
//
// The library's malloc, calloc and pthread_create calls reach the failing
// versions of failure_injection.h through the linker's --wrap.

#include <gtest/gtest.h>

#include "failure_injection.h"
#include "parallel_support.h"
#include "sample_data.h"

namespace {

namespace fi = ek_test::failure_injection;

TEST(GzindexParallelAlloc, EveryFailingStepOfOpen) {
    const ek_test::Bytes input = ek_test::sample_bytes(400000, 4);
    const ek_test::Written w = ek_test::pgz_with_index(input, ek_test::kSpacing);
    fi::every_call_failing([&](long n) {
        ek_test::MemStream base(w.gz);
        ek_stream *reader = ek_stream_gzindex_create(nullptr);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(ek_stream_gzindex_set_prop_int64(reader, EK_STREAM_PROP_THREADS, 3), EK_OK);
        ek_stream_set_base(reader, base.handle());
        const fi::Kind failed = fi::open_failing(
            n, [&] { return ek_stream_gzindex_open(reader, nullptr, EK_OPEN_MODE_READ); });
        if (failed != fi::Kind::none) {
            EXPECT_EQ(ek_stream_gzindex_is_open(reader), EK_OPEN_ERROR);
            ASSERT_EQ(ek_stream_gzindex_open(reader, nullptr, EK_OPEN_MODE_READ), EK_OK);
        }
        ek_test::MemStream index(w.index);
        ASSERT_EQ(ek_stream_gzindex_import(reader, index.handle()), EK_OK);
        ek_test::Bytes out(input.size() + 1);
        size_t at = 0;
        for (int32_t got = 1; got > 0; at += static_cast<size_t>(got)) {
            got = ek_stream_read(reader, out.data() + at, static_cast<int32_t>(out.size() - at));
            ASSERT_GE(got, 0);
        }
        out.resize(at);
        EXPECT_TRUE(out == input);
        EXPECT_EQ(ek_stream_gzindex_close(reader), EK_OK);
        ek_stream_gzindex_delete(&reader);
    });
}

}  // namespace
