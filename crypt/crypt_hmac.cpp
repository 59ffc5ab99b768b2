// The HMAC object: HMAC-SHA-1 or HMAC-SHA-256 over an owned context of the
// crypto library, which can be copied to restart from a keyed state.

#include <openssl/evp.h>

#include "crypto_error.h"
#include "ek/ek_crypt.h"
#include "record.h"

namespace {

// Drops the context; HMAC_CTX_free wipes the keyed state before freeing it.
void drop_context(ek_crypt_hmac *hmac) {
    HMAC_CTX_free(hmac->ctx);
    hmac->ctx = nullptr;
}

// A failed call of the crypto library: its error is kept in the object.
int32_t failed(ek_crypt_hmac *hmac) {
    hmac->error = ek::take_crypto_error();
    return EK_HASH_ERROR;
}

}  // namespace

extern "C" {

ek_crypt_hmac *ek_crypt_hmac_create(ek_crypt_hmac **handle) {
    return ek::create_record<ek_crypt_hmac>(
        handle, [](ek_crypt_hmac &hmac) { hmac.algorithm = EK_HASH_SHA256; });
}

void ek_crypt_hmac_delete(ek_crypt_hmac **handle) {
    ek::delete_record<ek_crypt_hmac>(handle, [](ek_crypt_hmac &hmac) {
        drop_context(&hmac);
        ek_crypt_init();
    });
}

void ek_crypt_hmac_reset(ek_crypt_hmac *hmac) {
    if (hmac == nullptr)
        return;
    drop_context(hmac);
    hmac->error = 0;
    ek_crypt_init();
}

void ek_crypt_hmac_set_algorithm(ek_crypt_hmac *hmac, uint16_t algorithm) {
    if (hmac != nullptr)
        hmac->algorithm = algorithm;
}

int32_t ek_crypt_hmac_init(ek_crypt_hmac *hmac, const void *key, int32_t key_len) {
    if (hmac == nullptr || key == nullptr || key_len < 0)
        return EK_PARAM_ERROR;
    drop_context(hmac);
    hmac->error = 0;
    ek_crypt_init();
    hmac->ctx = HMAC_CTX_new();
    if (hmac->ctx == nullptr)
        return failed(hmac);
    const EVP_MD *md = hmac->algorithm == EK_HASH_SHA1 ? EVP_sha1() : EVP_sha256();
    if (HMAC_Init_ex(hmac->ctx, key, key_len, md, nullptr) == 0)
        return failed(hmac);
    return EK_OK;
}

int32_t ek_crypt_hmac_update(ek_crypt_hmac *hmac, const void *data, int32_t size) {
    if (hmac == nullptr || data == nullptr || hmac->ctx == nullptr || size < 0) {
        return EK_PARAM_ERROR;
    }
    const auto length = static_cast<size_t>(size);
    if (HMAC_Update(hmac->ctx, static_cast<const unsigned char *>(data), length) == 0) {
        return failed(hmac);
    }
    return EK_OK;
}

int32_t ek_crypt_hmac_end(ek_crypt_hmac *hmac, uint8_t *output, int32_t output_size) {
    if (hmac == nullptr || output == nullptr || hmac->ctx == nullptr)
        return EK_PARAM_ERROR;
    const int32_t needed = hmac->algorithm == EK_HASH_SHA1 ? 20 : 32;
    if (output_size < needed)
        return EK_BUF_ERROR;
    // The context decides how much is written: after an algorithm change or a
    // copy from an object of the other algorithm it may be more than the
    // identifier promises.
    if (HMAC_size(hmac->ctx) > static_cast<size_t>(output_size))
        return EK_BUF_ERROR;
    auto length = static_cast<unsigned int>(output_size);
    if (HMAC_Final(hmac->ctx, output, &length) == 0)
        return failed(hmac);
    return EK_OK;
}

int32_t ek_crypt_hmac_copy(const ek_crypt_hmac *source, ek_crypt_hmac *target) {
    if (source == nullptr || target == nullptr || source->ctx == nullptr)
        return EK_PARAM_ERROR;
    if (source == target)
        return EK_OK;
    target->error = 0;
    ek_crypt_init();
    // The target's own context, if it has one, is overwritten as a whole by
    // the copy; keeping it spares an allocation on every restart of a key
    // derivation.
    if (target->ctx == nullptr) {
        target->ctx = HMAC_CTX_new();
        if (target->ctx == nullptr)
            return failed(target);
    }
    // The crypto library takes the source as non-const but only reads it.
    if (HMAC_CTX_copy(target->ctx, const_cast<HMAC_CTX *>(source->ctx)) == 0) {
        return failed(target);
    }
    return EK_OK;
}

}  // extern "C"
