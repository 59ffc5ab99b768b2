// Signing and verification: round trips, refused signatures, failed signing,
// argument checks and memory failure.

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <atomic>
#include <cstdlib>

#include "ek/ek_crypt.h"
#include "sample_data.h"
#include "sign_fixtures.h"

// The test program is linked with --wrap=malloc: calls to malloc from the
// library's own objects come here and can be made to fail once.
namespace {
// exchange reads and clears the flag in one step, so only the first malloc after it is set fails.
std::atomic<bool> fail_next_malloc{false};
}

// The linker supplies __real_malloc for programs linked with --wrap=malloc.
extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size) {
    if (fail_next_malloc.exchange(false))
        return nullptr;
    return __real_malloc(size);
}

namespace {

using namespace ek_sign_test;

Bytes random_bytes(size_t size) {
    // Noise for the cases that need a malformed signature or container, made with fixed
    // sample_bytes arguments.
    return ek_test::sample_bytes(size, 20240613, ek_test::Sample::noise);
}

int32_t size_of(const Bytes &bytes) {
    return static_cast<int32_t>(bytes.size());
}

// Signs message with a fixture container; an empty result when signing fails.
Bytes sign_with(const std::string &container, const Bytes &message) {
    const Bytes p12 = Fixtures::get().read(container);
    Signature signature;
    const int32_t status = ek_crypt_sign(message.data(), size_of(message), p12.data(), size_of(p12),
                                         password, &signature.data, &signature.size);
    EXPECT_EQ(status, EK_OK) << container;
    // Zero means the call left nothing on the crypto library's error queue. Later checks in these
    // tests rely on that queue being empty.
    EXPECT_EQ(ERR_peek_error(), 0u) << container;
    // The Signature buffer is freed at the end of this scope, so bytes() copies it out first. A
    // failed signing leaves data null, which gives empty bytes.
    return signature.bytes();
}

int32_t verify_in_fixtures(const Bytes &message, const Bytes &signature) {
    // The previous directory is restored when this returns, after the verification has read the
    // trust file.
    const InDirectory here(Fixtures::get().dir());
    return ek_crypt_sign_verify(message.data(), size_of(message), signature.data(),
                                size_of(signature));
}

class Sign : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Fixtures::get().ok()) << Fixtures::get().log(); }
};

// The intermediate is in no trust file: it reaches the verification only in
// the message's certificate set.
TEST_F(Sign, RoundTripChainsThroughCarriedIntermediate) {
    const Bytes message = sample_message();
    // legacy.p12 has the same contents under different container encryption, so both must sign and
    // verify alike.
    for (const char *container : {"chain.p12", "legacy.p12"}) {
        SCOPED_TRACE(container);
        const Bytes signature = sign_with(container, message);
        ASSERT_FALSE(signature.empty());
        EXPECT_EQ(verify_in_fixtures(message, signature), EK_OK);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(Sign, RefusesWhatDoesNotVerify) {
    const Bytes message = sample_message();
    const Bytes good = sign_with("chain.p12", message);
    ASSERT_FALSE(good.empty());
    Bytes changed = message;
    // Flips the lowest bit of the middle byte.
    changed[changed.size() / 2] ^= 0x01;
    // Both shortened values drop a single final byte: one from the message, one from the DER
    // signature.
    const Bytes shorter(message.begin(), message.end() - 1);
    const Bytes truncated(good.begin(), good.end() - 1);

    const struct {
        const char *what;
        Bytes message;
        Bytes signature;
    } cases[] = {
        {"message one byte different", changed, good},
        {"message one byte shorter", shorter, good},
        {"signer under a root outside the trust store", message,
         sign_with("outsider.p12", message)},
        {"intermediate missing from the message", message, sign_with("nochain.p12", message)},
        {"signer certificate issued for TLS servers", message, sign_with("server.p12", message)},
        {"random bytes as signature", message, random_bytes(good.size())},
        {"signature cut short", message, truncated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty signature would be refused as an argument error rather than as a signature
        // error, so this makes sure each case tests verification.
        ASSERT_FALSE(c.signature.empty());
        // The outsider, nochain and server containers all sign successfully; their signatures fail
        // only at verification.
        EXPECT_EQ(verify_in_fixtures(c.message, c.signature), EK_SIGN_ERROR);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST_F(Sign, FailedSigningLeavesNoSignature) {
    const Bytes message = sample_message();
    const Bytes chain = Fixtures::get().read("chain.p12");
    const Bytes nokey = Fixtures::get().read("nokey.p12");
    const Bytes noise = random_bytes(chain.size());
    const struct {
        const char *what;
        // A reference to the locals above, which outlive the loop.
        const Bytes &container;
        const char *password;
    } cases[] = {
        {"wrong password", chain, "not the secret"},
        {"no password", chain, nullptr},
        {"container without a key", nokey, password},
        {"random bytes as container", noise, password},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Stale non-null values, so the checks below show that a failed signing resets both
        // outputs.
        uint8_t stale = 0;
        uint8_t *signature = &stale;
        int32_t signature_size = 77;
        EXPECT_EQ(ek_crypt_sign(message.data(), size_of(message), c.container.data(),
                                size_of(c.container), c.password, &signature, &signature_size),
                  EK_SIGN_ERROR);
        EXPECT_EQ(signature, nullptr);
        EXPECT_EQ(signature_size, 0);
        // A failed signing leaves no entry behind on the error queue either.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// A negative size must not reach the memory streams, which would take it as
// "up to the first NUL".
TEST_F(Sign, RefusesMissingArgumentsAndNegativeSizes) {
    const Bytes message = sample_message();
    const Bytes p12 = Fixtures::get().read("chain.p12");
    const Bytes signature = sign_with("chain.p12", message);
    uint8_t stale = 0;
    // Unlike a signing failure, an argument error must leave both outputs exactly as they were.
    uint8_t *out = &stale;
    int32_t out_size = 77;
    const struct {
        const char *what;
        const void *message;
        int32_t message_size;
        const void *container;
        int32_t container_size;
        uint8_t **signature;
        int32_t *signature_size;
    } sign_cases[] = {
        {"no message", nullptr, 1, p12.data(), size_of(p12), &out, &out_size},
        {"no container", message.data(), size_of(message), nullptr, 1, &out, &out_size},
        {"no signature address", message.data(), size_of(message), p12.data(), size_of(p12),
         nullptr, &out_size},
        {"no size address", message.data(), size_of(message), p12.data(), size_of(p12), &out,
         nullptr},
        {"negative message size", message.data(), -1, p12.data(), size_of(p12), &out, &out_size},
        {"negative container size", message.data(), size_of(message), p12.data(), -1, &out,
         &out_size},
    };
    for (const auto &c : sign_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ek_crypt_sign(c.message, c.message_size, c.container, c.container_size, password,
                                c.signature, c.signature_size),
                  EK_PARAM_ERROR);
        EXPECT_EQ(out, &stale);
        EXPECT_EQ(out_size, 77);
    }

    // Verification reads the trust file, so it runs in the fixtures directory even though these
    // cases should stop at the argument checks.
    const InDirectory here(Fixtures::get().dir());
    const struct {
        const char *what;
        const void *message;
        int32_t message_size;
        const void *signature;
        int32_t signature_size;
    } verify_cases[] = {
        {"no message", nullptr, size_of(message), signature.data(), size_of(signature)},
        {"empty message", message.data(), 0, signature.data(), size_of(signature)},
        {"negative message size", message.data(), -1, signature.data(), size_of(signature)},
        {"no signature", message.data(), size_of(message), nullptr, size_of(signature)},
        {"empty signature", message.data(), size_of(message), signature.data(), 0},
        {"negative signature size", message.data(), size_of(message), signature.data(), -1},
    };
    for (const auto &c : verify_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ek_crypt_sign_verify(c.message, c.message_size, c.signature, c.signature_size),
                  EK_PARAM_ERROR);
    }
}

// Signing does not test sizes, so an empty message signs; verifying it is
// refused as an argument error.
TEST_F(Sign, EmptyMessageSignsButDoesNotVerify) {
    // A one-byte array gives a valid non-null pointer to pass with size 0.
    const uint8_t nothing[1] = {0};
    const Bytes p12 = Fixtures::get().read("chain.p12");
    Signature signature;
    ASSERT_EQ(ek_crypt_sign(nothing, 0, p12.data(), size_of(p12), password, &signature.data,
                            &signature.size),
              EK_OK);
    ASSERT_NE(signature.data, nullptr);
    const InDirectory here(Fixtures::get().dir());
    // The signature is valid, so the zero message size alone is what gets refused.
    EXPECT_EQ(ek_crypt_sign_verify(nothing, 0, signature.data, signature.size), EK_PARAM_ERROR);
}

// Explicit trust reads no file: neither a trust file in the current
// directory nor the default locations (here moved to the fixtures' root by
// the crypto library's environment variables) make a signature pass.
TEST_F(Sign, ExplicitTrustIgnoresTrustFileAndDefaultLocations) {
    const Bytes message = sample_message();
    const Bytes signature = sign_with("chain.p12", message);
    const Bytes rogue = Fixtures::get().read("rogue.pem");
    const std::string dir = Fixtures::get().dir().string();
    // The third argument, 1, overwrites any existing values. Both variables stay set until the
    // unsetenv calls below.
    ASSERT_EQ(setenv("SSL_CERT_FILE", (dir + "/cacert.pem").c_str(), 1), 0);
    ASSERT_EQ(setenv("SSL_CERT_DIR", dir.c_str(), 1), 0);
    // An empty directory with no trust file, so plain verification can succeed here only through
    // the default locations.
    const ek_test::TempDir elsewhere;
    {
        const InDirectory here(elsewhere.path());
        EXPECT_EQ(ek_crypt_sign_verify(message.data(), size_of(message), signature.data(),
                                       size_of(signature)),
                  EK_OK);  // the default locations do hold the root
        EXPECT_EQ(
            ek_crypt_sign_verify_with_trust(message.data(), size_of(message), signature.data(),
                                            size_of(signature), rogue.data(), size_of(rogue)),
            EK_SIGN_ERROR);
    }
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    // With the variables gone, the plain verification succeeds through cacert.pem in the fixtures
    // directory.
    EXPECT_EQ(verify_in_fixtures(message, signature), EK_OK);  // the trust file holds the root
    const InDirectory here(Fixtures::get().dir());
    // The trust file in the current directory does not rescue the rogue-only explicit trust.
    EXPECT_EQ(ek_crypt_sign_verify_with_trust(message.data(), size_of(message), signature.data(),
                                              size_of(signature), rogue.data(), size_of(rogue)),
              EK_SIGN_ERROR);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Trust that holds no usable certificate is the caller's error, told apart
// from a signature that does not verify.
TEST_F(Sign, ExplicitTrustRefusesUnusableTrust) {
    const Bytes message = sample_message();
    const Bytes signature = sign_with("chain.p12", message);
    const Bytes root = Fixtures::get().read("cacert.pem");
    Bytes corrupt = root;
    // The character goes at the middle byte of the PEM text.
    corrupt[corrupt.size() / 2] = '!';  // not a base64 character
    const std::string text = "no certificate here\n";
    const Bytes none(text.begin(), text.end());
    const Bytes key = Fixtures::get().read("root.key");
    const struct {
        const char *what;
        const void *trust;
        int32_t size;
    } cases[] = {
        {"no trust", nullptr, 10},
        {"empty trust", root.data(), 0},
        {"negative size", root.data(), -1},
        {"text without a PEM block", none.data(), size_of(none)},
        {"a key but no certificate", key.data(), size_of(key)},
        {"a certificate block that does not decode", corrupt.data(), size_of(corrupt)},
        {"a certificate cut short", root.data(), size_of(root) / 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            ek_crypt_sign_verify_with_trust(message.data(), size_of(message), signature.data(),
                                            size_of(signature), c.trust, c.size),
            EK_PARAM_ERROR);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // The checks of the message and signature are those of the other verification.
    EXPECT_EQ(ek_crypt_sign_verify_with_trust(nullptr, size_of(message), signature.data(),
                                              size_of(signature), root.data(), size_of(root)),
              EK_PARAM_ERROR);
    // A zero signature size is refused before the trust is looked at.
    EXPECT_EQ(ek_crypt_sign_verify_with_trust(message.data(), size_of(message), signature.data(), 0,
                                              root.data(), size_of(root)),
              EK_PARAM_ERROR);
}

TEST_F(Sign, SignatureCopyWithoutMemory) {
    const Bytes message = sample_message();
    const Bytes p12 = Fixtures::get().read("chain.p12");
    uint8_t stale = 0;
    uint8_t *signature = &stale;
    int32_t signature_size = 77;
    // Only mallocs from the library's own objects reach the wrapper. The test expects the first of
    // these during signing to be the copy of the signature, which gives EK_MEM_ERROR.
    fail_next_malloc = true;
    const int32_t status = ek_crypt_sign(message.data(), size_of(message), p12.data(), size_of(p12),
                                         password, &signature, &signature_size);
    // Cleared in case no malloc used the flag, so that a later call cannot fail instead.
    fail_next_malloc = false;
    EXPECT_EQ(status, EK_MEM_ERROR);
    EXPECT_EQ(signature, nullptr);
    EXPECT_EQ(signature_size, 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Without the legacy provider (its module directory moved away in a fresh
// process) an RC2/3DES container fails cleanly; leaks would fail the child
// under the leak checker.
TEST_F(Sign, LegacyContainerWithoutLegacyProvider) {
    // With the "threadsafe" style, the child re-runs the test program from the start and runs only
    // this test. Setting OPENSSL_MODULES inside it therefore affects only that process, before any
    // provider has been loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Bytes message = sample_message();
    const Bytes p12 = Fixtures::get().read("legacy.p12");
    // The child exits with 0 only when every condition holds, and "" accepts any standard error
    // output.
    EXPECT_EXIT(
        {
            setenv("OPENSSL_MODULES", "/nonexistent", 1);
            uint8_t *signature = nullptr;
            int32_t signature_size = 77;
            const int32_t status =
                ek_crypt_sign(message.data(), size_of(message), p12.data(), size_of(p12), password,
                              &signature, &signature_size);
            const bool clean = status == EK_SIGN_ERROR && signature == nullptr &&
                               signature_size == 0 && ERR_peek_error() == 0;
            std::exit(clean ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
