// RFC 6070's vector with 16,777,216 iterations: far longer than the other tests, so it runs
// only when asked for (ctest -C Slow -L slow).

#include <gtest/gtest.h>

#include "ek/ek_crypt.h"
#include "hex.h"

TEST(CryptPbkdf2Slow, Rfc6070SixteenMillionIterations) {
    uint8_t key[20];
    ASSERT_EQ(ek_crypt_pbkdf2("password", 8, "salt", 4, 16777216, key, 20), EK_OK);
    EXPECT_EQ(ek_test::to_hex(key, 20), "eefe3d61cd4da4e4e9945b3d6ba2158c2634e984");
}
