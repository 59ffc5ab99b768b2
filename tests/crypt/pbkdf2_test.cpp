// PBKDF2-HMAC-SHA-1: RFC 6070 known answers, and key lengths and iteration
// counts checked against the crypto library's own PBKDF2.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "ek/ek_crypt.h"
#include "hex.h"

using ek_test::to_hex;

namespace {

// The buffer starts filled with 0xee, so any byte the call fails to write differs from both the
// reference and a zero key.
std::vector<uint8_t> derive(const std::string &password, const std::string &salt,
                            int32_t iterations, int32_t key_len) {
    std::vector<uint8_t> key(static_cast<size_t>(key_len), 0xee);
    EXPECT_EQ(ek_crypt_pbkdf2(password.data(), static_cast<int32_t>(password.size()), salt.data(),
                              static_cast<int32_t>(salt.size()), iterations, key.data(), key_len),
              EK_OK);
    return key;
}

// The crypto library's own PBKDF2 with HMAC-SHA-1 over the same arguments; it returns 1 on
// success.
std::vector<uint8_t> reference(const std::string &password, const std::string &salt, int iterations,
                               int key_len) {
    std::vector<uint8_t> key(static_cast<size_t>(key_len));
    EXPECT_EQ(
        PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char *>(salt.data()),
                               static_cast<int>(salt.size()), iterations, key_len, key.data()),
        1);
    return key;
}

TEST(CryptPbkdf2, Rfc6070KnownAnswers) {
    using namespace std::string_literals;
    struct Case {
        std::string password, salt;
        int32_t iterations, key_len;
        const char *expected;
    };
    // The s suffix makes std::string literals, which keep the bytes after an embedded NUL. A plain
    // char pointer would be read only up to the NUL, giving "pass" and "sa".
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"pass\0word"s, "sa\0lt"s, 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.iterations << "/" << c.key_len);
        EXPECT_EQ(to_hex(derive(c.password, c.salt, c.iterations, c.key_len)), c.expected);
    }
}

TEST(CryptPbkdf2, KeyLengthsAndIterationsMatchTheCryptoLibrary) {
    struct Case {
        const char *password, *salt;
        int32_t iterations, key_len;
    };
    // Each output block is one SHA-1 digest of 20 bytes. A key of 41 bytes needs three blocks, the
    // last giving just 1 byte.
    const Case cases[] = {
        {"password", "salt", 3, 1},
        {"password", "salt", 3, 19},
        {"password", "salt", 3, 20},
        {"password", "salt", 3, 21},  // two blocks; the last byte opens the second
        {"password", "salt", 3, 40},
        {"password", "salt", 3, 41},
        {"", "", 2, 33},                 // empty password and salt
        {"password", "salt", 1, 65535},  // the last key length a 16-bit offset holds
        {"password", "salt", 1, 65536},
        {"password", "salt", 2, 70001},   // block indices above 65535 / 20
        {"password", "salt", 65536, 20},  // iteration counts past a 16-bit counter
        {"password", "salt", 70001, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.iterations << "/" << c.key_len);
        // Each case is derived by both implementations and must match byte for byte.
        const auto got = derive(c.password, c.salt, c.iterations, c.key_len);
        EXPECT_TRUE(got == reference(c.password, c.salt, c.iterations, c.key_len));
    }
}

TEST(CryptPbkdf2, NoIterationsGiveZeroKey) {
    // A count of zero or below must give all-zero output, overwriting every byte of the 0xee fill.
    // Here that is 45 bytes, covering two full blocks and 5 bytes of a third.
    for (int32_t iterations : {0, -1, INT32_MIN}) {
        EXPECT_EQ(derive("password", "salt", iterations, 45), std::vector<uint8_t>(45, 0))
            << iterations;
    }
}

TEST(CryptPbkdf2, RefusedArgumentsWriteNothing) {
    const char password[] = "password";
    const char salt[] = "salt";
    struct Case {
        const void *password;
        int32_t password_len;
        const void *salt;
        int32_t salt_len;
        bool key;
        int32_t key_len;
    };
    // Each case breaks exactly one argument: a null pointer, a missing key buffer, or a negative
    // length. The key argument is null whenever key is false.
    const Case cases[] = {
        {nullptr, 8, salt, 4, true, 20},         {password, 8, nullptr, 4, true, 20},
        {password, 8, salt, 4, false, 20},       {password, 8, salt, 4, true, -1},
        {password, 8, salt, 4, true, INT32_MIN}, {password, -1, salt, 4, true, 20},
        {password, 8, salt, -1, true, 20},
    };
    for (const Case &c : cases) {
        // A fresh 0xee buffer per case, so any byte written by a refused call shows up.
        std::vector<uint8_t> key(20, 0xee);
        EXPECT_EQ(ek_crypt_pbkdf2(c.password, c.password_len, c.salt, c.salt_len, 2,
                                  c.key ? key.data() : nullptr, c.key_len),
                  EK_PARAM_ERROR);
        EXPECT_EQ(key, std::vector<uint8_t>(20, 0xee));
    }
    // A key length of 0 writes nothing either, and succeeds.
    std::vector<uint8_t> key(4, 0xee);
    EXPECT_EQ(ek_crypt_pbkdf2(password, 8, salt, 4, 2, key.data(), 0), EK_OK);
    EXPECT_EQ(key, std::vector<uint8_t>(4, 0xee));
}

}  // namespace
