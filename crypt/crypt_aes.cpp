// The AES object: one 16-byte block at a time, in place, with a 128-, 192- or
// 256-bit key.

#include <openssl/crypto.h>

#include "crypto_error.h"
#include "ek/ek_crypt.h"
#include "record.h"

namespace {

constexpr int32_t kBlockSize = AES_BLOCK_SIZE;

// The key length in bits as the crypto library takes it; 0 (which it
// rejects) for lengths whose bit count would not fit.
[[nodiscard]] int key_bits(int32_t key_len) {
    return key_len > 0 && key_len <= 64 ? key_len * 8 : 0;
}

using SetKeyFn = int (*)(const unsigned char *, int, AES_KEY *);

int32_t set_key(ek_crypt_aes *aes, const uint8_t *key, int32_t key_len, SetKeyFn set) {
    if (aes == nullptr || key == nullptr)
        return EK_PARAM_ERROR;
    ek_crypt_init();
    if (set(key, key_bits(key_len), &aes->key) != 0) {
        aes->error = ek::take_crypto_error();
        return EK_HASH_ERROR;
    }
    return EK_OK;
}

// A schedule is there once a key set-up succeeded; the all-zero schedule of a
// new object has no rounds, and transforming a block with it would run off
// the end of the schedule.
[[nodiscard]] bool has_schedule(const ek_crypt_aes *aes) {
    const int rounds = aes->key.rounds;
    return rounds == 10 || rounds == 12 || rounds == 14;
}

using BlockFn = void (*)(const unsigned char *, unsigned char *, const AES_KEY *);

int32_t transform(ek_crypt_aes *aes, uint8_t *buffer, int32_t size, BlockFn fn) {
    if (aes == nullptr || buffer == nullptr || size != kBlockSize)
        return EK_PARAM_ERROR;
    if (!has_schedule(aes))
        return EK_PARAM_ERROR;
    fn(buffer, buffer, &aes->key);
    return kBlockSize;
}

}  // namespace

extern "C" {

ek_crypt_aes *ek_crypt_aes_create(ek_crypt_aes **handle) {
    return ek::create_record<ek_crypt_aes>(handle);
}

void ek_crypt_aes_delete(ek_crypt_aes **handle) {
    // The schedule is the key in another form.
    ek::delete_record<ek_crypt_aes>(handle,
                                    [](ek_crypt_aes &aes) { OPENSSL_cleanse(&aes, sizeof aes); });
}

void ek_crypt_aes_reset(ek_crypt_aes * /*aes*/) {
    ek_crypt_init();
}

void ek_crypt_aes_set_mode(ek_crypt_aes *aes, int32_t mode) {
    if (aes != nullptr)
        aes->mode = mode;
}

int32_t ek_crypt_aes_set_encrypt_key(ek_crypt_aes *aes, const uint8_t *key, int32_t key_len) {
    return set_key(aes, key, key_len, AES_set_encrypt_key);
}

int32_t ek_crypt_aes_set_decrypt_key(ek_crypt_aes *aes, const uint8_t *key, int32_t key_len) {
    return set_key(aes, key, key_len, AES_set_decrypt_key);
}

int32_t ek_crypt_aes_encrypt(ek_crypt_aes *aes, uint8_t *buffer, int32_t size) {
    return transform(aes, buffer, size, AES_encrypt);
}

int32_t ek_crypt_aes_decrypt(ek_crypt_aes *aes, uint8_t *buffer, int32_t size) {
    return transform(aes, buffer, size, AES_decrypt);
}

}  // extern "C"
