// Fails the n-th call from now of malloc, calloc or pthread_create, for test
// programs linked with -Wl,--wrap=malloc,--wrap=calloc,--wrap=pthread_create:
// the linker sends the calls of what the program links statically (the
// static libek, never a shared one) to the wrappers below.
//
// The wrappers are defined here, not only declared: include this header from
// exactly one source file of a test program.
//
// An open is failed at each of its calls in turn like this:
//
//     every_call_failing([&](long n) {
//         ...make the object...
//         const Kind failed = open_failing(n, [&] { return open(object); });
//         if (failed != Kind::none)
//             ...it must be closed, and open again...
//         ...use it...
//     });

#ifndef EK_TEST_FAILURE_INJECTION_H
#define EK_TEST_FAILURE_INJECTION_H

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "ek/ek_base.h"

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                          void *arg);
}

namespace ek_test::failure_injection {

// What the failed call was.
enum class Kind { none, memory, thread };

inline std::atomic<long> countdown{0};  // > 0: the countdown-th call from now fails
inline std::atomic<Kind> failed{Kind::none};

// The n-th call from now (n >= 1) fails.
inline void arm(long n) {
    failed = Kind::none;
    countdown = n;
}

// No call fails any more; answers the kind of the call that failed since
// arm(), or Kind::none.
inline Kind disarm() {
    countdown = 0;
    return failed.load();
}

// Whether the call of this kind being made is the one to fail.
inline bool fail_now(Kind kind) {
    if (countdown.load() > 0 && --countdown == 0) {
        failed = kind;
        return true;
    }
    return false;
}

// Runs open() with the n-th call from now failing and checks its answer:
// EK_MEM_ERROR when a call failed, EK_OK when open made fewer than n calls.
// Answers what failed.
template <class Open>
Kind open_failing(long n, Open open) {
    arm(n);
    const int32_t result = open();
    const Kind kind = disarm();
    EXPECT_EQ(result, kind == Kind::none ? EK_OK : EK_MEM_ERROR);
    return kind;
}

// Runs step(n) for n = 1, 2, ..., each step opening through open_failing(n),
// until one whose open had no call fail, or until a fatal failure; on the way
// both an allocation and a thread start must have failed.
template <class Step>
void every_call_failing(Step step) {
    bool saw_memory = false, saw_thread = false;
    for (long n = 1;; n++) {
        SCOPED_TRACE(testing::Message() << "call " << n << " fails");
        ASSERT_LT(n, 1000) << "open never succeeded";
        failed = Kind::none;
        step(n);
        if (testing::Test::HasFatalFailure())
            return;
        const Kind kind = failed.load();
        if (kind == Kind::none)
            break;
        saw_memory |= kind == Kind::memory;
        saw_thread |= kind == Kind::thread;
    }
    EXPECT_TRUE(saw_memory);
    EXPECT_TRUE(saw_thread);
}

}  // namespace ek_test::failure_injection

extern "C" {
void *__wrap_malloc(size_t size) {
    using namespace ek_test::failure_injection;
    return fail_now(Kind::memory) ? nullptr : __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size) {
    using namespace ek_test::failure_injection;
    return fail_now(Kind::memory) ? nullptr : __real_calloc(count, size);
}
int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                          void *arg) {
    using namespace ek_test::failure_injection;
    return fail_now(Kind::thread) ? EAGAIN : __real_pthread_create(thread, attr, start, arg);
}
}

#endif  // EK_TEST_FAILURE_INJECTION_H
