// Open of the parallel gzip writer when memory or a thread cannot be had:
// each allocation and thread start that open makes is failed in turn. Every
// such open must answer EK_MEM_ERROR and leave the stream closed with
// nothing held (the sanitizer builds check for leaks and stray threads),
// and the same object must then open and work normally.
//
// The library's malloc, calloc and pthread_create calls reach the failing
// versions of failure_injection.h through the linker's --wrap.

#include <gtest/gtest.h>

#include "failure_injection.h"
#include "pgz_support.h"

namespace {

namespace fi = ek_test::failure_injection;

TEST(StreamPgzAlloc, EveryFailingStepOfOpen) {
    const ek_test::Bytes input = ek_test::sample_bytes(200000, 4);
    const ek_test::PgzSettings settings{.threads = 3, .block = 32768, .level = 6};
    const ek_test::Bytes expected = ek_test::pgz_compress(input, settings);
    fi::every_call_failing([&](long n) {
        ek_test::PgzStream pgz(settings);
        const fi::Kind failed = fi::open_failing(
            n, [&] { return ek_stream_pgz_open(pgz.get(), nullptr, EK_OPEN_MODE_WRITE); });
        if (failed != fi::Kind::none) {
            EXPECT_EQ(ek_stream_pgz_is_open(pgz.get()), EK_OPEN_ERROR);
            // The same object, opened again with everything to hand, works.
            ASSERT_EQ(ek_stream_pgz_open(pgz.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        }
        ek_test::MemStream base;
        ek_stream_set_base(pgz.get(), base.handle());
        ek_test::write_pieces(pgz.get(), input, 30000);
        EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
        EXPECT_EQ(base.data, expected);
    });
}

}  // namespace
