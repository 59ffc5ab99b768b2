// The digest object: SHA-1 or SHA-256 over data given in any number of pieces.

#include <openssl/crypto.h>

#include "crypto_error.h"
#include "ek/ek_crypt.h"
#include "record.h"

namespace {

// Any algorithm value other than EK_HASH_SHA1 selects SHA-256 in every call below.
[[nodiscard]] bool is_sha1(const ek_crypt_sha *sha) {
    return sha->algorithm == EK_HASH_SHA1;
}

// Forgets any digest in progress, so that no absorbed data outlives it.
void clear_state(ek_crypt_sha *sha) {
    // Both contexts are wiped, not only the one of the current algorithm, since the algorithm can
    // be switched after data went into the other.
    OPENSSL_cleanse(&sha->ctx256, sizeof sha->ctx256);
    OPENSSL_cleanse(&sha->ctx1, sizeof sha->ctx1);
    sha->initialized = 0;
    sha->error = 0;
}

}  // namespace

extern "C" {

ek_crypt_sha *ek_crypt_sha_create(ek_crypt_sha **handle) {
    return ek::create_record<ek_crypt_sha>(
        handle, [](ek_crypt_sha &sha) { sha.algorithm = EK_HASH_SHA256; });
}

void ek_crypt_sha_delete(ek_crypt_sha **handle) {
    ek::delete_record<ek_crypt_sha>(handle, [](ek_crypt_sha &sha) {
        clear_state(&sha);
        ek_crypt_init();
    });
}

void ek_crypt_sha_reset(ek_crypt_sha *sha) {
    if (sha == nullptr)
        return;
    clear_state(sha);
    ek_crypt_init();
}

// Begin, update and end each read the algorithm again, so it is chosen before begin and kept until
// end.
void ek_crypt_sha_set_algorithm(ek_crypt_sha *sha, uint16_t algorithm) {
    if (sha != nullptr)
        sha->algorithm = algorithm;
}

int32_t ek_crypt_sha_begin(ek_crypt_sha *sha) {
    if (sha == nullptr)
        return EK_PARAM_ERROR;
    // Cleared first, so a failed Init leaves update and end refusing the object with
    // EK_PARAM_ERROR.
    sha->initialized = 0;
    sha->error = 0;
    ek_crypt_init();
    const int ok = is_sha1(sha) ? SHA1_Init(&sha->ctx1) : SHA256_Init(&sha->ctx256);
    if (ok == 0) {
        // The crypto library's error is kept in the object for the caller; the call itself returns
        // only EK_HASH_ERROR.
        sha->error = ek::take_crypto_error();
        return EK_HASH_ERROR;
    }
    sha->initialized = 1;
    return EK_OK;
}

int32_t ek_crypt_sha_update(ek_crypt_sha *sha, const void *data, int32_t size) {
    if (sha == nullptr || data == nullptr || sha->initialized == 0 || size < 0) {
        return EK_PARAM_ERROR;
    }
    const auto length = static_cast<size_t>(size);
    const int ok = is_sha1(sha) ? SHA1_Update(&sha->ctx1, data, length)
                                : SHA256_Update(&sha->ctx256, data, length);
    if (ok == 0) {
        sha->error = ek::take_crypto_error();
        return EK_HASH_ERROR;
    }
    // Returns the byte count, not EK_OK: a size of 0 gives 0.
    return size;
}

int32_t ek_crypt_sha_end(ek_crypt_sha *sha, uint8_t *digest, int32_t digest_size) {
    if (sha == nullptr || digest == nullptr || sha->initialized == 0)
        return EK_PARAM_ERROR;
    // 20 bytes for SHA-1, 32 for SHA-256; a larger buffer is accepted and only its first bytes are
    // written.
    const int32_t needed = is_sha1(sha) ? SHA_DIGEST_LENGTH : SHA256_DIGEST_LENGTH;
    if (digest_size < needed)
        return EK_BUF_ERROR;
    const int ok =
        is_sha1(sha) ? SHA1_Final(digest, &sha->ctx1) : SHA256_Final(digest, &sha->ctx256);
    if (ok == 0) {
        sha->error = ek::take_crypto_error();
        return EK_HASH_ERROR;
    }
    return EK_OK;
}

}  // extern "C"
