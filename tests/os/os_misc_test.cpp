// The pseudo-random byte source and the millisecond clock.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "ek/ek_os.h"

namespace {

TEST(OsRand, ReturnsTheSizeAndWritesOnlyForAPositiveOne) {
    struct Case {
        int32_t size;
        size_t written;
    };
    const Case cases[] = {{0, 0}, {-5, 0}, {16, 16}, {1, 1}};
    for (const Case &c : cases) {
        std::string buffer(32, '\xAA');
        EXPECT_EQ(ek_os_rand(buffer.data(), c.size), c.size);
        EXPECT_EQ(buffer.substr(c.written), std::string(32 - c.written, '\xAA')) << c.size;
    }
    std::string buffer(16, '\xAA');
    ek_os_rand(buffer.data(), 16);
    EXPECT_NE(buffer, std::string(16, '\xAA'));
}

// After the first call has seeded it, the generator is left alone and each
// byte is bits 7 to 14 of one rand() result.
TEST(OsRand, TakesBitsSevenToFourteenOfRand) {
    ek_os_rand(nullptr, 0);
    std::srand(42);
    unsigned char bytes[64];
    ASSERT_EQ(ek_os_rand(bytes, sizeof bytes), 64);
    std::srand(42);
    for (unsigned char byte : bytes)
        EXPECT_EQ(byte, (std::rand() >> 7) & 0xFF);
}

// The first call of a process seeds the generator even when it writes
// nothing. The death-test child starts afresh, so its call is the first.
TEST(OsRand, FirstCallSeedsEvenForSizeZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ek_os_rand(nullptr, 0);
            const int after = std::rand();
            std::srand(1);  // the sequence of an unseeded generator
            std::exit(after != std::rand() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

uint64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

TEST(OsMsTime, FollowsTheMonotonicClockWithoutGoingBack) {
    uint64_t previous = ek_os_ms_time();
    for (int k = 0; k < 1000; ++k) {
        const uint64_t before = monotonic_ms();
        const uint64_t now = ek_os_ms_time();
        const uint64_t after = monotonic_ms();
        ASSERT_GE(now, previous);
        ASSERT_LE(before, now);
        ASSERT_LE(now, after);
        previous = now;
    }
}

}  // namespace
