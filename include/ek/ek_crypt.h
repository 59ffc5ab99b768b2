/*
 * Cryptographic services over OpenSSL libcrypto: random bytes, SHA-1 and
 * SHA-256, single-block AES, HMAC, CRC-32, PBKDF2-HMAC-SHA-1 and CMS signing
 * with a PKCS#12 container. Objects keep the crypto library's error code of
 * their last failure in `error`.
 */
#ifndef EK_CRYPT_H
#define EK_CRYPT_H

/* The records below embed the 1.1.1-era state types. */
#ifndef OPENSSL_API_COMPAT
#define OPENSSL_API_COMPAT 0x10101000L
#endif
#include <openssl/aes.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "ek_base.h"

EK_EXTERN_C_BEGIN

typedef struct ek_crypt_sha {
    SHA256_CTX ctx256;
    SHA_CTX ctx1;
    int32_t initialized; /* 1 after a successful begin */
    int32_t error;
    uint16_t algorithm; /* EK_HASH_SHA1, or anything else for SHA-256 */
} ek_crypt_sha;

typedef struct ek_crypt_aes {
    AES_KEY key; /* the schedule set last (encrypt or decrypt) */
    int32_t mode;
    int32_t error;
} ek_crypt_aes;

typedef struct ek_crypt_hmac {
    HMAC_CTX *ctx; /* owned; null until init or copy */
    int32_t error;
    uint16_t algorithm;
} ek_crypt_hmac;

/* Initialises the crypto library once per process; safe to call from any
 * thread at any time. */
EK_API void ek_crypt_init(void);
/* size on success, EK_CRYPT_ERROR when the generator fails. */
EK_API int32_t ek_crypt_rand(void *buffer, int32_t size);

EK_API ek_crypt_sha *ek_crypt_sha_create(ek_crypt_sha **handle);
EK_API void ek_crypt_sha_delete(ek_crypt_sha **handle);
EK_API void ek_crypt_sha_reset(ek_crypt_sha *sha);
EK_API void ek_crypt_sha_set_algorithm(ek_crypt_sha *sha, uint16_t algorithm);
EK_API int32_t ek_crypt_sha_begin(ek_crypt_sha *sha);
/* Returns size on success. */
EK_API int32_t ek_crypt_sha_update(ek_crypt_sha *sha, const void *data, int32_t size);
/* Needs 20 (SHA-1) or 32 (SHA-256) bytes of room, else EK_BUF_ERROR. */
EK_API int32_t ek_crypt_sha_end(ek_crypt_sha *sha, uint8_t *digest, int32_t digest_size);

EK_API ek_crypt_aes *ek_crypt_aes_create(ek_crypt_aes **handle);
EK_API void ek_crypt_aes_delete(ek_crypt_aes **handle);
EK_API void ek_crypt_aes_reset(ek_crypt_aes *aes);
EK_API void ek_crypt_aes_set_mode(ek_crypt_aes *aes, int32_t mode);
/* key_len in bytes: 16, 24 or 32. */
EK_API int32_t ek_crypt_aes_set_encrypt_key(ek_crypt_aes *aes, const uint8_t *key, int32_t key_len);
EK_API int32_t ek_crypt_aes_set_decrypt_key(ek_crypt_aes *aes, const uint8_t *key, int32_t key_len);
/* Transforms one 16-byte block in place; returns 16. */
EK_API int32_t ek_crypt_aes_encrypt(ek_crypt_aes *aes, uint8_t *buffer, int32_t size);
EK_API int32_t ek_crypt_aes_decrypt(ek_crypt_aes *aes, uint8_t *buffer, int32_t size);

EK_API ek_crypt_hmac *ek_crypt_hmac_create(ek_crypt_hmac **handle);
EK_API void ek_crypt_hmac_delete(ek_crypt_hmac **handle);
EK_API void ek_crypt_hmac_reset(ek_crypt_hmac *hmac);
EK_API void ek_crypt_hmac_set_algorithm(ek_crypt_hmac *hmac, uint16_t algorithm);
EK_API int32_t ek_crypt_hmac_init(ek_crypt_hmac *hmac, const void *key, int32_t key_len);
/* Returns EK_OK (not the size) on success. */
EK_API int32_t ek_crypt_hmac_update(ek_crypt_hmac *hmac, const void *data, int32_t size);
EK_API int32_t ek_crypt_hmac_end(ek_crypt_hmac *hmac, uint8_t *output, int32_t output_size);
/* Gives target a copy of source's keyed state, data absorbed so far included. */
EK_API int32_t ek_crypt_hmac_copy(const ek_crypt_hmac *source, ek_crypt_hmac *target);

/* zlib's CRC-32 continued from value (start a run from 0). */
EK_API uint32_t ek_crypt_crc32_update(uint32_t value, const void *data, int32_t size);
/* CRC-32 of a whole file; *crc is always written (0 when it cannot be opened). */
EK_API int32_t ek_file_get_crc(const char *path, uint32_t *crc);
/* PBKDF2 (RFC 8018) with HMAC-SHA-1; writes exactly key_len bytes. */
EK_API int32_t ek_crypt_pbkdf2(const void *password, int32_t password_len, const void *salt,
                               int32_t salt_len, int32_t iterations, uint8_t *key, int32_t key_len);

/* Signs message with the key and certificate of a DER PKCS#12 container into a
 * DER CMS signed-data message that carries the message. *signature is
 * allocated with malloc; the caller frees it with free. */
EK_API int32_t ek_crypt_sign(const void *message, int32_t message_size, const void *container,
                             int32_t container_size, const char *password, uint8_t **signature,
                             int32_t *signature_size);
/* EK_OK only when the signature verifies, every signer chains to the trust
 * file "cacert.pem" (current directory) or the default locations, and the
 * signed content equals message. */
EK_API int32_t ek_crypt_sign_verify(const void *message, int32_t message_size,
                                    const void *signature, int32_t signature_size);

EK_EXTERN_C_END

#endif /* EK_CRYPT_H */
