// Open of the parallel gzip writer when memory or a thread cannot be had:
// each allocation and thread start that open makes is failed in turn. Every
// such open must answer EK_MEM_ERROR and leave the stream closed with
// nothing held (the sanitizer builds check for leaks and stray threads),
// and the same object must then open and work normally.
//
// The library's malloc, calloc and pthread_create calls reach the failing
// versions below through the linker's --wrap.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "pgz_support.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                          void *arg);
}

namespace {

enum class Kind { none, memory, thread };

std::atomic<long> countdown{0};  // > 0: the countdown-th call from now fails
std::atomic<Kind> failed{Kind::none};

bool fail_now(Kind kind) {
    if (countdown.load() > 0 && --countdown == 0) {
        failed = kind;
        return true;
    }
    return false;
}

}  // namespace

extern "C" {
void *__wrap_malloc(size_t size) {
    return fail_now(Kind::memory) ? nullptr : __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size) {
    return fail_now(Kind::memory) ? nullptr : __real_calloc(count, size);
}
int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                          void *arg) {
    return fail_now(Kind::thread) ? EAGAIN : __real_pthread_create(thread, attr, start, arg);
}
}

namespace {

TEST(StreamPgzAlloc, EveryFailingStepOfOpen) {
    const ek_test::Bytes input = ek_test::sample_bytes(200000, 4);
    const ek_test::PgzSettings settings{.threads = 3, .block = 32768, .level = 6};
    const ek_test::Bytes expected = ek_test::pgz_compress(input, settings);
    bool saw_memory = false, saw_thread = false;
    for (long n = 1;; n++) {
        SCOPED_TRACE(testing::Message() << "call " << n << " fails");
        ASSERT_LT(n, 1000) << "open never succeeded";
        ek_test::PgzStream pgz(settings);
        failed = Kind::none;
        countdown = n;
        const int32_t result = ek_stream_pgz_open(pgz.get(), nullptr, EK_OPEN_MODE_WRITE);
        countdown = 0;
        const bool opened = failed == Kind::none;
        if (opened) {
            EXPECT_EQ(result, EK_OK);
        } else {
            saw_memory |= failed == Kind::memory;
            saw_thread |= failed == Kind::thread;
            EXPECT_EQ(result, EK_MEM_ERROR);
            EXPECT_EQ(ek_stream_pgz_is_open(pgz.get()), EK_OPEN_ERROR);
            // The same object, opened again with everything to hand, works.
            ASSERT_EQ(ek_stream_pgz_open(pgz.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        }
        ek_test::MemStream base;
        ek_stream_set_base(pgz.get(), base.handle());
        ek_test::write_pieces(pgz.get(), input, 30000);
        EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
        EXPECT_EQ(base.data, expected);
        if (opened)
            break;
    }
    EXPECT_TRUE(saw_memory);
    EXPECT_TRUE(saw_thread);
}

}  // namespace
