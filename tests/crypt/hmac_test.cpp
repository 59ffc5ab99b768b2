// The HMAC object: RFC 2202 and RFC 4231 known answers, feeding in pieces,
// copying a keyed state, and the result codes of a missing context.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "ek/ek_crypt.h"
#include "hex.h"

using ek_test::bytes_of;
using ek_test::to_hex;

namespace {

// Owns one HMAC object for a test's scope. The member initialiser runs before the constructor
// body, so the object exists when the algorithm is set. The default is SHA-256.
struct Hmac {
    ek_crypt_hmac *hmac = ek_crypt_hmac_create(nullptr);
    explicit Hmac(uint16_t algorithm = EK_HASH_SHA256) {
        ek_crypt_hmac_set_algorithm(hmac, algorithm);
    }
    ~Hmac() { ek_crypt_hmac_delete(&hmac); }
};

// Digest length in bytes: 20 for SHA-1, 32 for anything else here.
size_t output_size(uint16_t algorithm) {
    return algorithm == EK_HASH_SHA1 ? 20 : 32;
}

// Always offers 32 bytes of room, enough for either digest, but converts only the selected
// algorithm's length. For SHA-1 that is 40 hex digits.
std::string end_hex(ek_crypt_hmac *hmac, uint16_t algorithm) {
    uint8_t out[32] = {};
    EXPECT_EQ(ek_crypt_hmac_end(hmac, out, 32), EK_OK);
    return to_hex(out, output_size(algorithm));
}

// HMAC of message under key, the message fed in pieces of at most piece bytes.
std::string mac(uint16_t algorithm, const std::vector<uint8_t> &key,
                const std::vector<uint8_t> &message, size_t piece) {
    // Init, then update calls of at most piece bytes, then end. A message of 1000 bytes in pieces
    // of 64 gives 15 full updates and one of 40 bytes.
    Hmac h(algorithm);
    EXPECT_EQ(ek_crypt_hmac_init(h.hmac, key.data(), static_cast<int32_t>(key.size())), EK_OK);
    for (size_t at = 0; at < message.size(); at += piece) {
        const auto n = static_cast<int32_t>(std::min(piece, message.size() - at));
        EXPECT_EQ(ek_crypt_hmac_update(h.hmac, message.data() + at, n), EK_OK);
    }
    return end_hex(h.hmac, algorithm);
}

struct Vector {
    std::vector<uint8_t> key, data;
    const char *expected;  // a truncated answer is compared as a prefix
};

// The piece size is the whole message, with a minimum of 1 so the step is never zero. The result
// is cut to the expected length, so RFC 4231 case 5, which gives only 128 bits, compares 32 hex
// digits.
void check(uint16_t algorithm, const std::vector<Vector> &vectors) {
    for (size_t i = 0; i < vectors.size(); ++i) {
        // Numbered from 1 to match the case numbers in the RFCs.
        SCOPED_TRACE(testing::Message() << "test case " << i + 1);
        const Vector &v = vectors[i];
        const std::string got = mac(algorithm, v.key, v.data, std::max<size_t>(v.data.size(), 1));
        EXPECT_EQ(got.substr(0, std::string(v.expected).size()), v.expected);
    }
}

std::vector<uint8_t> repeat(uint8_t byte, size_t n) {
    return std::vector<uint8_t>(n, byte);
}

// Key bytes 0x01 through 0x19, as used by test case 4 of both RFCs.
std::vector<uint8_t> one_to_25() {
    std::vector<uint8_t> key(25);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i + 1);
    return key;
}

// The last two cases use 80-byte keys, longer than SHA-1's 64-byte block, so the key must be
// hashed before use.
TEST(CryptHmac, Rfc2202Sha1) {
    check(
        EK_HASH_SHA1,
        {
            {repeat(0x0b, 20), bytes_of("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
            {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
             "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
            {repeat(0xaa, 20), repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
            {one_to_25(), repeat(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
            {repeat(0x0c, 20), bytes_of("Test With Truncation"),
             "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
            {repeat(0xaa, 80), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
             "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
            {repeat(0xaa, 80),
             bytes_of("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
             "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        });
}

// The 131-byte keys exceed SHA-256's 64-byte block, so they are hashed first.
TEST(CryptHmac, Rfc4231Sha256) {
    check(
        EK_HASH_SHA256,
        {
            {repeat(0x0b, 20), bytes_of("Hi There"),
             "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
            {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
             "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
            {repeat(0xaa, 20), repeat(0xdd, 50),
             "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
            {one_to_25(), repeat(0xcd, 50),
             "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
            {repeat(0x0c, 20), bytes_of("Test With Truncation"),
             "a3b6167473100ee06e0c796c2955552b"},
            {repeat(0xaa, 131), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
             "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
            {repeat(0xaa, 131),
             bytes_of("This is a test using a larger than block-size key and a larger than "
                      "block-size data. The key needs to be hashed before being used by the "
                      "HMAC algorithm."),
             "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        });
}

TEST(CryptHmac, PiecesEqualWhole) {
    // Bytes are i * 13 + 1 reduced mod 256. Pieces of 1, 7 and 64 bytes cross the 64-byte block
    // boundary of both hashes at different offsets.
    std::vector<uint8_t> message(1000);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i * 13 + 1);
    const auto key = bytes_of("piecewise key");
    for (uint16_t algorithm : std::initializer_list<uint16_t>{EK_HASH_SHA1, EK_HASH_SHA256}) {
        const std::string whole = mac(algorithm, key, message, message.size());
        for (size_t piece : {1, 7, 64}) {
            EXPECT_EQ(mac(algorithm, key, message, piece), whole) << algorithm << "/" << piece;
        }
    }
}

// The source absorbs the key and the first 16 bytes. Each copy plus the last 12 bytes must equal
// the 28-byte message fed at once. The source must then still finish with the same digest, so the
// copies took nothing from it.
TEST(CryptHmac, CopyCarriesKeyAndAbsorbedData) {
    const auto key = bytes_of("Jefe");
    const auto head = bytes_of("what do ya want ");
    const auto tail = bytes_of("for nothing?");
    for (uint16_t algorithm : std::initializer_list<uint16_t>{EK_HASH_SHA1, EK_HASH_SHA256}) {
        SCOPED_TRACE(algorithm);
        const std::string expected =
            mac(algorithm, key, bytes_of("what do ya want for nothing?"), 28);
        Hmac source(algorithm), target(algorithm);
        ASSERT_EQ(ek_crypt_hmac_init(source.hmac, key.data(), 4), EK_OK);
        ASSERT_EQ(ek_crypt_hmac_update(source.hmac, head.data(), 16), EK_OK);
        // Twice: the second copy lands on a target that already has a context.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(ek_crypt_hmac_copy(source.hmac, target.hmac), EK_OK);
            ASSERT_EQ(ek_crypt_hmac_update(target.hmac, tail.data(), 12), EK_OK);
            EXPECT_EQ(end_hex(target.hmac, algorithm), expected);
        }
        ASSERT_EQ(ek_crypt_hmac_update(source.hmac, tail.data(), 12), EK_OK);
        EXPECT_EQ(end_hex(source.hmac, algorithm), expected);
    }
}

TEST(CryptHmac, CopyOntoItselfOrFromNothing) {
    Hmac a, b;
    const auto key = bytes_of("Jefe");
    // The source has never been keyed, so there is nothing to copy. The target must be left
    // without a context.
    EXPECT_EQ(ek_crypt_hmac_copy(a.hmac, b.hmac), EK_PARAM_ERROR);
    EXPECT_EQ(b.hmac->ctx, nullptr);
    EXPECT_EQ(ek_crypt_hmac_copy(nullptr, b.hmac), EK_PARAM_ERROR);
    ASSERT_EQ(ek_crypt_hmac_init(a.hmac, key.data(), 4), EK_OK);
    EXPECT_EQ(ek_crypt_hmac_copy(a.hmac, nullptr), EK_PARAM_ERROR);
    // Copying onto itself succeeds and leaves the keyed state usable. The final digest is RFC 4231
    // case 2, whose key is "Jefe".
    EXPECT_EQ(ek_crypt_hmac_copy(a.hmac, a.hmac), EK_OK);
    const auto data = bytes_of("what do ya want for nothing?");
    ASSERT_EQ(ek_crypt_hmac_update(a.hmac, data.data(), 28), EK_OK);
    EXPECT_EQ(end_hex(a.hmac, EK_HASH_SHA256),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CryptHmac, NoContextNegativeSizesAndNulls) {
    uint8_t data[4] = {1, 2, 3, 4};
    uint8_t out[32];
    Hmac h;
    // Before any init or copy there is no context to work on.
    EXPECT_EQ(ek_crypt_hmac_update(h.hmac, data, 4), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_hmac_end(h.hmac, out, 32), EK_PARAM_ERROR);
    // Likewise after a reset.
    ASSERT_EQ(ek_crypt_hmac_init(h.hmac, data, 4), EK_OK);
    ek_crypt_hmac_reset(h.hmac);
    EXPECT_EQ(h.hmac->ctx, nullptr);
    EXPECT_EQ(ek_crypt_hmac_update(h.hmac, data, 4), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_hmac_end(h.hmac, out, 32), EK_PARAM_ERROR);

    // Negative key lengths and null pointers are refused. A key of length 0 with a real pointer is
    // accepted and keys the object with an empty key.
    EXPECT_EQ(ek_crypt_hmac_init(h.hmac, data, -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_hmac_init(h.hmac, nullptr, 4), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_hmac_init(nullptr, data, 4), EK_PARAM_ERROR);
    ASSERT_EQ(ek_crypt_hmac_init(h.hmac, data, 0), EK_OK);
    EXPECT_EQ(ek_crypt_hmac_update(h.hmac, data, -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_hmac_update(h.hmac, nullptr, 4), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_hmac_update(nullptr, data, 4), EK_PARAM_ERROR);
    // A zero-length update succeeds and adds nothing, so the digest covers an empty message.
    EXPECT_EQ(ek_crypt_hmac_update(h.hmac, data, 0), EK_OK);
    EXPECT_EQ(ek_crypt_hmac_end(h.hmac, nullptr, 32), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_hmac_end(nullptr, out, 32), EK_PARAM_ERROR);
    // An empty key and no data: RFC 2104 over nothing at all.
    EXPECT_EQ(end_hex(h.hmac, EK_HASH_SHA256),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(CryptHmac, OutputBufferSizes) {
    const auto key = bytes_of("key");
    struct Case {
        uint16_t init_algorithm, end_algorithm;
        int32_t size, result;
    };
    // Each algorithm is checked at one byte short of its digest length and at exactly that length.
    const Case cases[] = {
        {EK_HASH_SHA1, EK_HASH_SHA1, 19, EK_BUF_ERROR},
        {EK_HASH_SHA1, EK_HASH_SHA1, 20, EK_OK},
        {EK_HASH_SHA256, EK_HASH_SHA256, 31, EK_BUF_ERROR},
        {EK_HASH_SHA256, EK_HASH_SHA256, 32, EK_OK},
        // Switched to SHA-1 after keying with SHA-256: the context would
        // still write 32 bytes, so 20 bytes of room are not enough.
        {EK_HASH_SHA256, EK_HASH_SHA1, 20, EK_BUF_ERROR},
        {EK_HASH_SHA256, EK_HASH_SHA1, 32, EK_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.init_algorithm << "/" << c.end_algorithm << "/" << c.size);
        Hmac h(c.init_algorithm);
        ASSERT_EQ(ek_crypt_hmac_init(h.hmac, key.data(), 3), EK_OK);
        ek_crypt_hmac_set_algorithm(h.hmac, c.end_algorithm);
        // 64 bytes of a marker value show any write past the allowed size.
        std::vector<uint8_t> out(64, 0xee);
        EXPECT_EQ(ek_crypt_hmac_end(h.hmac, out.data(), c.size), c.result);
        // On success only the first size bytes may change. On a refused end none may, so all 64
        // bytes must still hold the marker.
        const auto kept = c.result == EK_OK ? c.size : 0;
        EXPECT_TRUE(
            std::all_of(out.begin() + kept, out.end(), [](uint8_t b) { return b == 0xee; }));
    }
}

}  // namespace
