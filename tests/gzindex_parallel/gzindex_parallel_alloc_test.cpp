// Open of the seekable reader with worker threads when memory or a thread
// cannot be had: each allocation and thread start that open makes is failed
// in turn. Every such open must answer EK_MEM_ERROR and leave the stream
// closed with nothing running or held (the sanitizer builds check for leaks
// and stray threads), and the same object must then open and read through
// its index on its workers.
//
// The library's malloc, calloc and pthread_create calls reach the failing
// versions below through the linker's --wrap.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "parallel_support.h"
#include "sample_data.h"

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

TEST(GzindexParallelAlloc, EveryFailingStepOfOpen) {
    const ek_test::Bytes input = ek_test::sample_bytes(400000, 4);
    const ek_test::Written w = ek_test::pgz_with_index(input, ek_test::kSpacing);
    bool saw_memory = false, saw_thread = false;
    for (long n = 1;; n++) {
        SCOPED_TRACE(testing::Message() << "call " << n << " fails");
        ASSERT_LT(n, 1000) << "open never succeeded";
        ek_test::MemStream base(w.gz);
        ek_stream *reader = ek_stream_gzindex_create(nullptr);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(ek_stream_gzindex_set_prop_int64(reader, EK_STREAM_PROP_THREADS, 3), EK_OK);
        ek_stream_set_base(reader, base.handle());
        failed = Kind::none;
        countdown = n;
        const int32_t result = ek_stream_gzindex_open(reader, nullptr, EK_OPEN_MODE_READ);
        countdown = 0;
        const bool opened = failed == Kind::none;
        if (opened) {
            EXPECT_EQ(result, EK_OK);
        } else {
            saw_memory |= failed == Kind::memory;
            saw_thread |= failed == Kind::thread;
            EXPECT_EQ(result, EK_MEM_ERROR);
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
        if (opened)
            break;
    }
    EXPECT_TRUE(saw_memory);
    EXPECT_TRUE(saw_thread);
}

}  // namespace
