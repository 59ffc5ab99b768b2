// The AES object: FIPS 197 known answers for the three key sizes, and the
// result codes of block and key sizes.

#include <gtest/gtest.h>

#include <vector>

#include "ek/ek_crypt.h"
#include "hex.h"

using ek_test::from_hex;
using ek_test::to_hex;

namespace {

struct Aes {
    ek_crypt_aes *aes = ek_crypt_aes_create(nullptr);
    ~Aes() { ek_crypt_aes_delete(&aes); }
};

// Each case encrypts one block in place, then decrypts that same buffer back, so a single buffer
// checks both directions.
TEST(CryptAes, Fips197KnownAnswers) {
    struct Case {
        const char *key, *plain, *cipher;
    };
    const Case cases[] = {
        // Appendix B
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        // Appendix C.1 to C.3
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Keys of 32, 48 and 64 hex digits give 16, 24 and 32 bytes, one case per AES key size.
        const auto key = from_hex(c.key);
        const auto key_len = static_cast<int32_t>(key.size());
        auto block = from_hex(c.plain);
        // A fresh object per case keeps a schedule from one key out of the next case.
        Aes a;
        ASSERT_EQ(ek_crypt_aes_set_encrypt_key(a.aes, key.data(), key_len), EK_OK);
        ASSERT_EQ(ek_crypt_aes_encrypt(a.aes, block.data(), 16), 16);
        EXPECT_EQ(to_hex(block), c.cipher);
        // The decrypt key is set on the object that just encrypted. Getting the plaintext back
        // shows the new key set-up is what decrypt uses.
        ASSERT_EQ(ek_crypt_aes_set_decrypt_key(a.aes, key.data(), key_len), EK_OK);
        ASSERT_EQ(ek_crypt_aes_decrypt(a.aes, block.data(), 16), 16);
        EXPECT_EQ(to_hex(block), c.plain);
    }
}

// Neither the set_mode values 7 and -3 nor the reset before the key may change the result: the
// block must still match the C.1 answer.
TEST(CryptAes, ModeChangesNoBlock) {
    const auto key = from_hex("000102030405060708090a0b0c0d0e0f");
    auto block = from_hex("00112233445566778899aabbccddeeff");
    Aes a;
    ek_crypt_aes_set_mode(a.aes, 7);
    ek_crypt_aes_reset(a.aes);
    ASSERT_EQ(ek_crypt_aes_set_encrypt_key(a.aes, key.data(), 16), EK_OK);
    ek_crypt_aes_set_mode(a.aes, -3);
    ASSERT_EQ(ek_crypt_aes_encrypt(a.aes, block.data(), 16), 16);
    EXPECT_EQ(to_hex(block), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(CryptAes, BlockSizeOtherThanSixteenIsRefused) {
    const auto key = from_hex("000102030405060708090a0b0c0d0e0f");
    Aes a;
    ASSERT_EQ(ek_crypt_aes_set_encrypt_key(a.aes, key.data(), 16), EK_OK);
    ASSERT_EQ(ek_crypt_aes_set_decrypt_key(a.aes, key.data(), 16), EK_OK);
    // The buffer holds 32 bytes, so 17 is refused by the size rule alone, not by a lack of room.
    // After every refused size the buffer must still be all 0x5a.
    for (int32_t size : {0, 15, 17, -16}) {
        std::vector<uint8_t> block(32, 0x5a);
        EXPECT_EQ(ek_crypt_aes_encrypt(a.aes, block.data(), size), EK_PARAM_ERROR) << size;
        EXPECT_EQ(ek_crypt_aes_decrypt(a.aes, block.data(), size), EK_PARAM_ERROR) << size;
        EXPECT_EQ(block, std::vector<uint8_t>(32, 0x5a));
    }
    uint8_t block[16] = {};
    EXPECT_EQ(ek_crypt_aes_encrypt(nullptr, block, 16), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_aes_encrypt(a.aes, nullptr, 16), EK_PARAM_ERROR);
}

TEST(CryptAes, KeyLengthsOtherThanAesAreRefused) {
    const std::vector<uint8_t> key(64, 0x11);
    // Every length other than 16, 24 or 32 is refused with EK_HASH_ERROR, both for encrypt and
    // decrypt set-up, while null pointers below get EK_PARAM_ERROR.
    for (int32_t key_len : {0, 8, 15, 20, 31, 33, 64, -16, 0x20000002}) {
        Aes a;
        EXPECT_EQ(ek_crypt_aes_set_encrypt_key(a.aes, key.data(), key_len), EK_HASH_ERROR)
            << key_len;
        EXPECT_EQ(ek_crypt_aes_set_decrypt_key(a.aes, key.data(), key_len), EK_HASH_ERROR)
            << key_len;
    }
    Aes a;
    EXPECT_EQ(ek_crypt_aes_set_encrypt_key(nullptr, key.data(), 16), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_aes_set_encrypt_key(a.aes, nullptr, 16), EK_PARAM_ERROR);
    EXPECT_EQ(ek_crypt_aes_set_decrypt_key(a.aes, nullptr, 16), EK_PARAM_ERROR);
}

TEST(CryptAes, NoBlockWithoutKey) {
    // A new object, or one whose only key set-up failed, holds no schedule:
    // a block operation must refuse rather than run off its end.
    const std::vector<uint8_t> key(20, 0x11);
    // The false pass checks a new object, and the true pass an object whose only key set-up was
    // refused.
    for (bool failed_setup : {false, true}) {
        Aes a;
        if (failed_setup) {
            ASSERT_EQ(ek_crypt_aes_set_encrypt_key(a.aes, key.data(), 20), EK_HASH_ERROR);
        }
        uint8_t block[16] = {};
        EXPECT_EQ(ek_crypt_aes_encrypt(a.aes, block, 16), EK_PARAM_ERROR);
        EXPECT_EQ(ek_crypt_aes_decrypt(a.aes, block, 16), EK_PARAM_ERROR);
        // The 16 zero bytes give 32 '0' hex digits, so the block is unchanged by the refused
        // calls.
        EXPECT_EQ(to_hex(block, 16), std::string(32, '0'));
    }
}

}  // namespace
