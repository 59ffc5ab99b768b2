// Allocation failures: every allocation that a whole-file CRC or a key
// derivation makes is failed in turn; each run must end in a clean failure
// (and leak nothing, which the sanitizer build checks) until one gets
// through with the right answer.
//
// The library's own malloc calls reach fail_or_allocate through the linker's
// --wrap=malloc; the crypto library's through its memory hooks, which must be
// installed before it allocates anything, hence the static installer below.

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "ek/ek_crypt.h"

extern "C" void *__real_malloc(size_t size);

namespace {

std::atomic<long> countdown{0};  // > 0: the countdown-th allocation from now fails
std::atomic<bool> failed_one{false};

void *fail_or_allocate(size_t size) {
    if (countdown.load() > 0 && --countdown == 0) {
        failed_one = true;
        return nullptr;
    }
    return __real_malloc(size);
}

void *crypto_malloc(size_t size, const char *, int) {
    return fail_or_allocate(size);
}

void *crypto_realloc(void *p, size_t size, const char *, int) {
    if (countdown.load() > 0 && --countdown == 0) {
        failed_one = true;
        return nullptr;
    }
    return std::realloc(p, size);
}

void crypto_free(void *p, const char *, int) {
    std::free(p);
}

const bool hooks_installed =
    CRYPTO_set_mem_functions(crypto_malloc, crypto_realloc, crypto_free) == 1;

void arm(long n) {
    failed_one = false;
    countdown = n;
}

// Whether an allocation was failed since arm().
bool disarm() {
    countdown = 0;
    return failed_one.load();
}

}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
    return fail_or_allocate(size);
}

namespace {

TEST(CryptAlloc, HooksAreInstalled) {
    EXPECT_TRUE(hooks_installed);
}

TEST(CryptAlloc, FileCrc) {
    char path[] = "/tmp/ek_alloc_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "123456789", 9), 9);
    close(fd);
    bool finished = false;
    for (long n = 1; n < 100 && !finished; ++n) {
        uint32_t crc = 0xdeadbeef;
        arm(n);
        const int32_t status = ek_file_get_crc(path, &crc);
        if (!disarm()) {
            EXPECT_EQ(status, EK_OK);
            EXPECT_EQ(crc, 0xcbf43926u);
            finished = true;
        } else {
            EXPECT_EQ(status, EK_MEM_ERROR) << n;
            EXPECT_EQ(crc, 0u) << n;
        }
    }
    EXPECT_TRUE(finished);
    std::remove(path);
}

TEST(CryptAlloc, Pbkdf2) {
    ASSERT_TRUE(hooks_installed);
    uint8_t expected[41];
    ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1("password", 8, reinterpret_cast<const unsigned char *>("salt"),
                                     4, 3, 41, expected),
              1);
    // One run first, so that the crypto library's one-time set-up and its
    // caches are not what fails.
    uint8_t key[41];
    ASSERT_EQ(ek_crypt_pbkdf2("password", 8, "salt", 4, 3, key, 41), EK_OK);

    std::set<int32_t> seen;
    std::set<size_t> finished_blocks;
    bool finished = false;
    for (long n = 1; n < 5000 && !finished; ++n) {
        arm(n);
        const int32_t status = ek_crypt_pbkdf2("password", 8, "salt", 4, 3, key, 41);
        const bool failed_allocation = disarm();
        if (status == EK_OK) {
            // The crypto library gets over some failed allocations of its own.
            EXPECT_EQ(std::vector<uint8_t>(key, key + 41),
                      std::vector<uint8_t>(expected, expected + 41))
                << n;
        } else {
            // Our own allocations and the HMAC contexts give EK_MEM_ERROR; an
            // allocation deep inside an HMAC call fails that call.
            ASSERT_TRUE(failed_allocation) << n;
            ASSERT_TRUE(status == EK_MEM_ERROR || status == EK_HASH_ERROR) << n << ": " << status;
            seen.insert(status);
            // The key holds the whole blocks finished before the failure, then
            // zero bytes.
            size_t done = 0;
            while (done + 20 <= sizeof key &&
                   std::equal(key + done, key + done + 20, expected + done))
                done += 20;
            EXPECT_TRUE(std::all_of(key + done, key + sizeof key, [](uint8_t b) { return b == 0; }))
                << n << ": " << done;
            finished_blocks.insert(done);
        }
        finished = !failed_allocation;
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(seen.count(EK_MEM_ERROR) == 1);
    // Failures came before the first block and after each finished one.
    EXPECT_EQ(finished_blocks, (std::set<size_t>{0, 20, 40}));
}

}  // namespace
