// Allocation failures: every allocation that a whole-file CRC, a key
// derivation or a signature verification makes is failed in turn; each run
// must end in a clean failure (and leak nothing, which the sanitizer build
// checks) until one gets through with the right answer, and a signature that
// must not verify never does.
//
// The library's own malloc calls reach fail_or_allocate through the linker's
// --wrap=malloc; the crypto library's through its memory hooks, which must be
// installed before it allocates anything, hence the static installer below.

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ek/ek_crypt.h"
#include "sign_fixtures.h"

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

// Exit statuses of a verification child.
enum VerifyOutcome : int {
    refused_after_failure = 0,   // an allocation failed and the signature was refused
    accepted = 1,                // the signature verified
    refused_without_failure = 2  // no allocation failed (the call made fewer)
};

// Starts a child that verifies with its n-th allocation from the start of
// the call failing, then runs the crypto library's exit-time cleanup as exit
// would (with the signing code's provider unloading); _exit keeps the
// parent's fixture directory, which exit's destructors would remove.
using Verification = std::function<int32_t()>;

pid_t start_verification(long n, const Verification &verify) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        arm(n);
        const int32_t status = verify();
        const bool failed = disarm();
        OPENSSL_cleanup();
        _exit(status == EK_OK ? accepted
              : failed        ? refused_after_failure
                              : refused_without_failure);
    }
    return pid;
}

std::string describe(int wait_status) {
    if (WIFSIGNALED(wait_status))
        return "killed by signal " + std::to_string(WTERMSIG(wait_status));
    if (WIFEXITED(wait_status))
        return "exit status " + std::to_string(WEXITSTATUS(wait_status));
    return "no wait status";
}

// Sets an environment variable for the scope's lifetime.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char *name, const std::filesystem::path &value) : name_(name) {
        EXPECT_EQ(setenv(name, value.c_str(), 1), 0);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment() { unsetenv(name_); }

  private:
    const char *name_;
};

// Sanitizer builds run each child several times slower: they fail every
// seventh allocation, the others every one.
#if defined(__SANITIZE_ADDRESS__)
constexpr long sweep_step = 7;
#else
constexpr long sweep_step = 1;
#endif

// An outsider's signature (its root is in no trust file) must be refused
// whichever allocation fails: an internal failure of the chain check is not a
// pass. Every child must also get through the crypto library's cleanup at
// exit. The default trust locations are pointed at an empty directory, so
// that one verification makes thousands of allocations rather than the
// hundreds of thousands that loading the system's certificates takes, and
// each is failed in turn, in as many children at once as there are CPUs.
class OutsiderSignature : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(hooks_installed);
        ASSERT_TRUE(fixtures.ok()) << fixtures.log();
        const ek_sign_test::Bytes p12 = fixtures.read("outsider.p12");
        ek_sign_test::Signature signature;
        ASSERT_EQ(ek_crypt_sign(message.data(), static_cast<int32_t>(message.size()), p12.data(),
                                static_cast<int32_t>(p12.size()), ek_sign_test::password,
                                &signature.data, &signature.size),
                  EK_OK);
        signed_bytes = signature.bytes();
    }
    // Fails each allocation of `verify` in turn, in a child of its own; with
    // `first` above 0, only the first `first` of them.
    void expect_never_verifies(const Verification &verify, long first = 0);

    const ek_sign_test::Fixtures &fixtures = ek_sign_test::Fixtures::get();
    const ek_sign_test::Bytes message = ek_sign_test::sample_message();
    ek_sign_test::Bytes signed_bytes;
};

TEST_F(OutsiderSignature, NeverVerifies) {
    const std::filesystem::path empty = fixtures.dir() / "no_default_certificates";
    std::filesystem::create_directory(empty);
    const ScopedEnvironment certificate_file("SSL_CERT_FILE", empty / "none.pem");
    const ScopedEnvironment certificate_dir("SSL_CERT_DIR", empty);
    const ek_sign_test::InDirectory here(fixtures.dir());
    expect_never_verifies([&] {
        return ek_crypt_sign_verify(message.data(), static_cast<int32_t>(message.size()),
                                    signed_bytes.data(), static_cast<int32_t>(signed_bytes.size()));
    });
}

// With explicit trust too: the root given is not the outsider's, and no
// failure while the trust text is read lets the signature pass. The checks
// after the reading are those of the test above; the allocations swept are
// those that reading the trust text makes, counted on a call whose
// signature fails to decode right after it.
TEST_F(OutsiderSignature, NeverVerifiesWithExplicitTrust) {
    const ek_sign_test::Bytes trust = fixtures.read("cacert.pem");
    auto verify_with_trust = [&](const ek_sign_test::Bytes &signature) {
        return ek_crypt_sign_verify_with_trust(message.data(), static_cast<int32_t>(message.size()),
                                               signature.data(),
                                               static_cast<int32_t>(signature.size()), trust.data(),
                                               static_cast<int32_t>(trust.size()));
    };
    const ek_sign_test::Bytes not_cms(16, 0x55);
    ASSERT_EQ(verify_with_trust(not_cms), EK_SIGN_ERROR);
    arm(LONG_MAX);
    ASSERT_EQ(verify_with_trust(not_cms), EK_SIGN_ERROR);
    const long reading = LONG_MAX - countdown.load();
    (void)disarm();
    expect_never_verifies([&] { return verify_with_trust(signed_bytes); }, reading);
}

void OutsiderSignature::expect_never_verifies(const Verification &verify, long first) {
    // One verification first, for the crypto library's one-time set-up, and
    // to count the allocations of the next one.
    ASSERT_EQ(verify(), EK_SIGN_ERROR);
    arm(LONG_MAX);
    ASSERT_EQ(verify(), EK_SIGN_ERROR);
    const long allocations = LONG_MAX - countdown.load();
    (void)disarm();
    ASSERT_GT(allocations, 100);

    const long parallel = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    std::map<pid_t, long> running;  // child, its failing allocation
    std::vector<std::string> problems;
    long refused_after_failure_count = 0;
    // The last allocations first: the chain check.
    long next = first > 0 ? std::min(first, allocations) : allocations;
    auto wait_one = [&] {
        int wait_status = -1;
        const pid_t pid = wait(&wait_status);
        const auto child = running.find(pid);
        if (child == running.end()) {
            problems.push_back("wait failed");
            running.clear();
            return;
        }
        const std::string where =
            "allocation " + std::to_string(child->second) + " of " + std::to_string(allocations);
        running.erase(child);
        if (!WIFEXITED(wait_status)) {
            problems.push_back(where + ": " + describe(wait_status));
        } else if (WEXITSTATUS(wait_status) == accepted) {
            problems.push_back(where + ": verified");
        } else if (WEXITSTATUS(wait_status) == refused_after_failure) {
            ++refused_after_failure_count;
        } else if (WEXITSTATUS(wait_status) != refused_without_failure) {
            problems.push_back(where + ": " + describe(wait_status));
        }
    };
    while ((next >= 1 || !running.empty()) && problems.size() < 10) {
        if (next >= 1 && static_cast<long>(running.size()) < parallel) {
            const pid_t pid = start_verification(next, verify);
            if (pid < 0) {
                problems.push_back("fork failed");
                break;
            }
            running.emplace(pid, next);
            next -= sweep_step;
        } else {
            wait_one();
        }
    }
    while (!running.empty())
        wait_one();
    std::string report;
    for (const std::string &problem : problems)
        report += "\n  " + problem;
    EXPECT_TRUE(problems.empty()) << report;
    // The children fail allocations where the counted run made them.
    EXPECT_GT(refused_after_failure_count, 0);
}

}  // namespace
