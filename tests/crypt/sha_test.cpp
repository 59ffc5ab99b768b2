// The digest object: FIPS 180-4 known answers, feeding in pieces, and the
// result codes of its calling order and buffer sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "ek/ek_crypt.h"
#include "hex.h"

using ek_test::bytes_of;
using ek_test::to_hex;

namespace {

struct Sha {
    // The member initializer runs before the constructor body, so the object already exists when
    // its algorithm is set.
    ek_crypt_sha *sha = ek_crypt_sha_create(nullptr);
    explicit Sha(uint16_t algorithm = EK_HASH_SHA256) {
        ek_crypt_sha_set_algorithm(sha, algorithm);
    }
    // The handle's address is passed so the delete can also set the handle to null.
    ~Sha() { ek_crypt_sha_delete(&sha); }
};

// The digest of message fed in pieces of at most piece bytes.
std::string digest(uint16_t algorithm, const std::vector<uint8_t> &message, size_t piece) {
    Sha s(algorithm);
    EXPECT_EQ(ek_crypt_sha_begin(s.sha), EK_OK);
    for (size_t at = 0; at < message.size(); at += piece) {
        // Each piece is whatever is smaller, the piece size or what is left: 1000 bytes in pieces
        // of 64 give fifteen updates of 64 and a last one of 40; update must return the count it
        // took.
        const auto n = static_cast<int32_t>(std::min(piece, message.size() - at));
        EXPECT_EQ(ek_crypt_sha_update(s.sha, message.data() + at, n), n);
    }
    // SHA-1 fills only 20 of the 32 bytes, so only those are turned into hex; any other algorithm
    // value gives a 32-byte digest.
    uint8_t out[32] = {};
    EXPECT_EQ(ek_crypt_sha_end(s.sha, out, 32), EK_OK);
    return to_hex(out, algorithm == EK_HASH_SHA1 ? 20 : 32);
}

TEST(CryptSha, Fips180KnownAnswers) {
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string four_blocks =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
        "nopqrsmnopqrstnopqrstu";
    const std::string million_a(1000000, 'a');
    struct Case {
        // A reference, not a copy: the strings live for the whole test, and the million-byte one
        // is not copied per case.
        const std::string &message;
        const char *sha1;
        const char *sha256;
    };
    const std::string empty, abc = "abc";
    const Case cases[] = {
        {empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {abc, "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {two_blocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {four_blocks, "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        // Only the first 20 characters name the case, so a failure does not print a million bytes.
        SCOPED_TRACE(c.message.substr(0, 20));
        const auto message = bytes_of(c.message);
        // The empty message gets a piece size of 1 rather than 0; its loop runs no updates, so
        // only begin and end are checked.
        const size_t whole = std::max<size_t>(message.size(), 1);
        EXPECT_EQ(digest(EK_HASH_SHA1, message, whole), c.sha1);
        EXPECT_EQ(digest(EK_HASH_SHA256, message, whole), c.sha256);
    }
}

TEST(CryptSha, AnyAlgorithmButTwentyIsSha256) {
    const auto abc = bytes_of("abc");
    const std::string sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    for (uint16_t algorithm : std::initializer_list<uint16_t>{0, 21, 23, 0xffff}) {
        // Each value is fed as one 3-byte piece and must give the SHA-256 of "abc".
        EXPECT_EQ(digest(algorithm, abc, 3), sha256) << algorithm;
    }
    // A new object computes SHA-256 without being told.
    ek_crypt_sha *sha = ek_crypt_sha_create(nullptr);
    ASSERT_NE(sha, nullptr);
    ASSERT_EQ(ek_crypt_sha_begin(sha), EK_OK);
    ASSERT_EQ(ek_crypt_sha_update(sha, abc.data(), 3), 3);
    uint8_t out[32];
    ASSERT_EQ(ek_crypt_sha_end(sha, out, 32), EK_OK);
    EXPECT_EQ(to_hex(out, 32), sha256);
    ek_crypt_sha_delete(&sha);
}

TEST(CryptSha, PiecesEqualWhole) {
    std::vector<uint8_t> message(1000);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 31 + 7);
    for (uint16_t algorithm : std::initializer_list<uint16_t>{EK_HASH_SHA1, EK_HASH_SHA256}) {
        const std::string whole = digest(algorithm, message, message.size());
        // Pieces of 1 and 7 bytes do not divide the 64-byte block of both algorithms, so updates
        // straddle block boundaries; 1000 bytes leave a partial last block of 40.
        for (size_t piece : {1, 7, 64}) {
            EXPECT_EQ(digest(algorithm, message, piece), whole) << algorithm << "/" << piece;
        }
    }
}

TEST(CryptSha, OutputBufferSizes) {
    struct Case {
        uint16_t algorithm;
        int32_t size;
        int32_t result;
        size_t written;
    };
    // A buffer one byte short of the digest, or a negative size, gives EK_BUF_ERROR and writes
    // nothing; a larger buffer gets only the digest's bytes.
    const Case cases[] = {
        {EK_HASH_SHA1, 19, EK_BUF_ERROR, 0}, {EK_HASH_SHA1, 20, EK_OK, 20},
        {EK_HASH_SHA1, 40, EK_OK, 20},       {EK_HASH_SHA256, 31, EK_BUF_ERROR, 0},
        {EK_HASH_SHA256, 32, EK_OK, 32},     {EK_HASH_SHA256, -1, EK_BUF_ERROR, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.algorithm << "/" << c.size);
        Sha s(c.algorithm);
        ASSERT_EQ(ek_crypt_sha_begin(s.sha), EK_OK);
        // 0xee marks bytes the end call must not touch; from index written onward every byte must
        // still hold it.
        std::vector<uint8_t> out(64, 0xee);
        EXPECT_EQ(ek_crypt_sha_end(s.sha, out.data(), c.size), c.result);
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(c.written), out.end(),
                                [](uint8_t b) { return b == 0xee; }));
    }
}

TEST(CryptSha, CallingOrderAndArguments) {
    uint8_t data[3] = {'a', 'b', 'c'};
    uint8_t out[32];
    Sha s;
    // Not begun: right after create, and after a reset. Not being begun is
    // reported before a buffer that is too small.
    EXPECT_EQ(ek_crypt_sha_update(s.sha, data, 3), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_sha_end(s.sha, out, 32), EK_PARAM_ERROR);
    // Not being begun is checked before the buffer size, so 19 bytes gives EK_PARAM_ERROR, not
    // EK_BUF_ERROR.
    EXPECT_EQ(ek_crypt_sha_end(s.sha, out, 19), EK_PARAM_ERROR);
    ASSERT_EQ(ek_crypt_sha_begin(s.sha), EK_OK);
    ek_crypt_sha_reset(s.sha);
    // reset clears initialized, which is what makes the next update and end refuse.
    EXPECT_EQ(s.sha->initialized, 0);
    EXPECT_EQ(ek_crypt_sha_update(s.sha, data, 3), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_sha_end(s.sha, out, 32), EK_PARAM_ERROR);

    ASSERT_EQ(ek_crypt_sha_begin(s.sha), EK_OK);
    // A zero length is accepted and returns 0; a negative one is refused.
    EXPECT_EQ(ek_crypt_sha_update(s.sha, data, 0), 0);
    EXPECT_EQ(ek_crypt_sha_update(s.sha, data, -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_sha_update(s.sha, nullptr, 3), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_sha_update(nullptr, data, 3), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_sha_update(s.sha, data, 3), 3);
    EXPECT_EQ(ek_crypt_sha_end(s.sha, nullptr, 32), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_sha_end(s.sha, nullptr, 19), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_sha_end(nullptr, out, 32), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_sha_begin(nullptr), EK_PARAM_ERROR);
    // The rejected calls changed nothing: the digest is still that of "abc".
    ASSERT_EQ(ek_crypt_sha_end(s.sha, out, 32), EK_OK);
    EXPECT_EQ(to_hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(s.sha->initialized, 1);
}

TEST(CryptObjects, DeleteClearsHandle) {
    // Deleting with no handle at all, or with a handle already null, must be accepted.
    ek_crypt_sha_delete(nullptr);
    ek_crypt_aes_delete(nullptr);
    ek_crypt_hmac_delete(nullptr);

    ek_crypt_sha *sha = nullptr;
    ek_crypt_aes *aes = nullptr;
    ek_crypt_hmac *hmac = nullptr;
    ek_crypt_sha_delete(&sha);
    ek_crypt_aes_delete(&aes);
    ek_crypt_hmac_delete(&hmac);
    EXPECT_EQ(sha, nullptr);

    // create given a handle's address stores the new object there and also returns it.
    EXPECT_EQ(ek_crypt_sha_create(&sha), sha);
    EXPECT_EQ(ek_crypt_aes_create(&aes), aes);
    EXPECT_EQ(ek_crypt_hmac_create(&hmac), hmac);
    ASSERT_TRUE(sha != nullptr && aes != nullptr && hmac != nullptr);
    EXPECT_EQ(sha->algorithm, EK_HASH_SHA256);
    EXPECT_EQ(hmac->algorithm, EK_HASH_SHA256);
    // A new HMAC object starts with no context and SHA-256 as its algorithm.
    EXPECT_EQ(hmac->ctx, nullptr);
    ek_crypt_sha_delete(&sha);
    ek_crypt_aes_delete(&aes);
    ek_crypt_hmac_delete(&hmac);
    EXPECT_TRUE(sha == nullptr && aes == nullptr && hmac == nullptr);
}

TEST(CryptInit, FirstCallFromManyThreads) {
    // Whichever thread comes first sets the library up; the others wait for
    // it and then find a working library.
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    for (size_t i = 0; i < results.size(); ++i) {
        // Each thread writes only its own element of results, and every thread is joined before
        // results are read.
        threads.emplace_back([&results, i] {
            ek_crypt_init();
            results[i] = digest(EK_HASH_SHA1, bytes_of("abc"), 3);
        });
    }
    for (auto &t : threads)
        t.join();
    for (const auto &r : results)
        EXPECT_EQ(r, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(CryptRand, ReturnsSizeAndFills) {
    std::vector<uint8_t> buffer(64, 0);
    EXPECT_EQ(ek_crypt_rand(buffer.data(), 64), 64);
    // Only a buffer still all zero counts as unfilled; 64 random bytes all being zero is too
    // unlikely to matter.
    EXPECT_NE(std::count(buffer.begin(), buffer.end(), 0), 64);
    EXPECT_EQ(ek_crypt_rand(buffer.data(), 0), 0);
    // A size of 0 fills nothing and returns 0; a negative size or a null buffer is refused.
    EXPECT_EQ(ek_crypt_rand(buffer.data(), -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_rand(nullptr, 16), EK_PARAM_ERROR);
}

}  // namespace
