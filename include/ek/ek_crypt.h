/**
 * @file ek_crypt.h
 * @brief Cryptographic services over OpenSSL libcrypto: random bytes, SHA-1
 * and SHA-256, single-block AES, HMAC, CRC-32, PBKDF2-HMAC-SHA-1, and CMS
 * signing with a PKCS#12 container and its verification.
 *
 * Objects: the digest (ek_crypt_sha), cipher (ek_crypt_aes) and HMAC
 * (ek_crypt_hmac) objects are records made by their create function (one
 * malloc, filled with zero bytes) and freed by their delete function, which
 * also sets the caller's handle to null. An object keeps the crypto
 * library's error code of its last failure in `error` (the earliest error
 * the failing call queued on the calling thread, its low 32 bits; 0 when it
 * queued none). Functions that take an object answer EK_PARAM_ERROR for a
 * null one, unless they say they ignore it.
 *
 * Algorithms: EK_HASH_SHA1 (20) selects SHA-1 with 20-byte results; every
 * other value, EK_HASH_SHA256 (23, the value after create) included, selects
 * SHA-256 with 32-byte results.
 *
 * Signing: ek_crypt_sign() makes a DER CMS signed-data message (RFC 5652)
 * that carries the message; ek_crypt_sign_verify_with_trust() verifies one
 * against the trust certificates its caller names, ek_crypt_sign_verify()
 * against a trust file in the current directory and the system's default
 * certificates. A signing or verification call that gets past its argument
 * checks leaves the calling thread's error queue of the crypto library
 * empty.
 *
 * Memory: create allocates the record; an HMAC object's context is allocated
 * by ek_crypt_hmac_init() or ek_crypt_hmac_copy() and freed by reset, delete
 * or the next init. A signature from ek_crypt_sign() belongs to the caller,
 * who frees it with free(). Key schedules, digest states and HMAC contexts
 * are wiped before their memory is freed.
 *
 * Threads: ek_crypt_init() may be called from any thread at any time. An
 * object is used by one thread at a time; different objects may be used by
 * different threads at once. The other functions keep no state of their own
 * and may run in several threads at once; ek_crypt_sign_verify() reads its
 * trust file relative to the process's current directory, which every
 * thread shares.
 */
#ifndef EK_CRYPT_H
#define EK_CRYPT_H

#ifndef OPENSSL_API_COMPAT
/**
 * The OpenSSL interface level the records below are written against: they
 * embed the 1.1.1-era SHA and AES state types, which later versions still
 * declare (deprecated). Defined here unless the includer chose a level.
 */
#define OPENSSL_API_COMPAT 0x10101000L
#endif
#include <openssl/aes.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "ek_base.h"

EK_EXTERN_C_BEGIN

/**
 * A SHA-1 or SHA-256 digest over data given in any number of pieces. Made by
 * ek_crypt_sha_create(); used as set algorithm, begin, updates, end.
 */
typedef struct ek_crypt_sha {
    SHA256_CTX ctx256;   /**< the SHA-256 state, used when algorithm is not EK_HASH_SHA1 */
    SHA_CTX ctx1;        /**< the SHA-1 state, used when algorithm is EK_HASH_SHA1 */
    int32_t initialized; /**< 1 after a successful begin, until reset; else 0 */
    int32_t error;       /**< the crypto library's code of the last failure; 0 if none */
    uint16_t algorithm;  /**< EK_HASH_SHA1, or anything else for SHA-256 (23 after create) */
} ek_crypt_sha;

/**
 * AES on one 16-byte block at a time, in place, with a 128-, 192- or 256-bit
 * key: no chaining, no padding (each block on its own, as in ECB mode).
 */
typedef struct ek_crypt_aes {
    AES_KEY key;   /**< the schedule set last (encrypt or decrypt); all zero after create */
    int32_t mode;  /**< stored by ek_crypt_aes_set_mode(); no operation reads it */
    int32_t error; /**< the crypto library's code of the last failed key set-up */
} ek_crypt_aes;

/**
 * HMAC-SHA-1 or HMAC-SHA-256 over data given in any number of pieces; a keyed
 * state can be copied to another object to restart from it.
 */
typedef struct ek_crypt_hmac {
    HMAC_CTX *ctx;      /**< the crypto library's context, owned; null until init or copy */
    int32_t error;      /**< the crypto library's code of the last failure; 0 if none */
    uint16_t algorithm; /**< EK_HASH_SHA1, or anything else for SHA-256 (23 after create) */
} ek_crypt_hmac;

/**
 * Sets up the crypto library once per process: its ciphers and digests, its
 * error texts and its built-in engines. Every function here that needs it
 * calls it; calling it again does nothing. Never undone.
 */
EK_API void ek_crypt_init(void);
/**
 * Fills a buffer with random bytes from the crypto library's generator, fit
 * for keys and other secrets.
 *
 * @param buffer where the bytes go; may be null when @p size is 0.
 * @param size bytes to fill, 0 or more.
 * @return @p size; EK_PARAM_ERROR for a negative size or a null buffer with
 *         a positive size; EK_CRYPT_ERROR when the generator cannot deliver
 *         (the buffer's contents are then undefined).
 */
EK_API int32_t ek_crypt_rand(void *buffer, int32_t size);

/**
 * Creates a digest object: SHA-256, not begun.
 *
 * @param handle where the new object is stored as well; may be null.
 * @return the object, owned by the caller and freed with
 *         ek_crypt_sha_delete(); null (stored too) when memory runs out.
 */
EK_API ek_crypt_sha *ek_crypt_sha_create(ek_crypt_sha **handle);
/**
 * Wipes and frees a digest object and sets the handle to null.
 *
 * @param handle the caller's handle; may be null, may hold null.
 */
EK_API void ek_crypt_sha_delete(ek_crypt_sha **handle);
/**
 * Forgets any digest in progress: the object is not begun and its error is
 * 0; the algorithm stays.
 *
 * @param sha the object; null is ignored.
 */
EK_API void ek_crypt_sha_reset(ek_crypt_sha *sha);
/**
 * Chooses the algorithm of the next digest. It takes effect at
 * ek_crypt_sha_begin(); set it before begin, never between begin and end.
 *
 * @param sha the object; null is ignored.
 * @param algorithm EK_HASH_SHA1, or any other value for SHA-256.
 */
EK_API void ek_crypt_sha_set_algorithm(ek_crypt_sha *sha, uint16_t algorithm);
/**
 * Starts a new digest with the object's algorithm, dropping any digest in
 * progress.
 *
 * @param sha the object.
 * @return EK_OK; EK_PARAM_ERROR for a null object; EK_HASH_ERROR when the
 *         crypto library fails (the object is then not begun).
 */
EK_API int32_t ek_crypt_sha_begin(ek_crypt_sha *sha);
/**
 * Adds data to the digest in progress.
 *
 * @param sha the object, begun.
 * @param data the bytes; not null, also for a size of 0.
 * @param size bytes to add, 0 or more.
 * @return @p size; EK_PARAM_ERROR for a null object or data, an object not
 *         begun, or a negative size; EK_HASH_ERROR when the crypto library
 *         fails.
 */
EK_API int32_t ek_crypt_sha_update(ek_crypt_sha *sha, const void *data, int32_t size);
/**
 * Finishes the digest and writes it: 20 bytes for SHA-1, 32 for SHA-256.
 * Another digest needs another ek_crypt_sha_begin().
 *
 * @param sha the object, begun.
 * @param digest where the digest goes.
 * @param digest_size room at @p digest: at least 20 (SHA-1) or 32 (SHA-256).
 * @return EK_OK; EK_PARAM_ERROR for a null object or buffer or an object not
 *         begun; EK_BUF_ERROR when the room is too small (nothing written);
 *         EK_HASH_ERROR when the crypto library fails.
 */
EK_API int32_t ek_crypt_sha_end(ek_crypt_sha *sha, uint8_t *digest, int32_t digest_size);

/**
 * Creates a cipher object without a key.
 *
 * @param handle where the new object is stored as well; may be null.
 * @return the object, owned by the caller and freed with
 *         ek_crypt_aes_delete(); null (stored too) when memory runs out.
 */
EK_API ek_crypt_aes *ek_crypt_aes_create(ek_crypt_aes **handle);
/**
 * Wipes (the schedule is the key in another form) and frees a cipher object
 * and sets the handle to null.
 *
 * @param handle the caller's handle; may be null, may hold null.
 */
EK_API void ek_crypt_aes_delete(ek_crypt_aes **handle);
/**
 * Sets up the crypto library (ek_crypt_init()); the object is left as it is.
 *
 * @param aes the object; not looked at.
 */
EK_API void ek_crypt_aes_reset(ek_crypt_aes *aes);
/**
 * Stores a mode value in the object. No operation reads it: every block is
 * transformed on its own.
 *
 * @param aes the object; null is ignored.
 * @param mode any value.
 */
EK_API void ek_crypt_aes_set_mode(ek_crypt_aes *aes, int32_t mode);
/**
 * Sets the encryption schedule of a key, replacing the schedule there was.
 *
 * @param aes the object.
 * @param key the key's bytes.
 * @param key_len the key's length in bytes: 16, 24 or 32 (AES-128, -192,
 *        -256).
 * @return EK_OK; EK_PARAM_ERROR for a null object or key; EK_HASH_ERROR for
 *         any other length, with the crypto library's code in `error`.
 */
EK_API int32_t ek_crypt_aes_set_encrypt_key(ek_crypt_aes *aes, const uint8_t *key, int32_t key_len);
/**
 * Sets the decryption schedule of a key, replacing the schedule there was.
 *
 * @param aes the object.
 * @param key the key's bytes.
 * @param key_len the key's length in bytes: 16, 24 or 32.
 * @return as ek_crypt_aes_set_encrypt_key().
 */
EK_API int32_t ek_crypt_aes_set_decrypt_key(ek_crypt_aes *aes, const uint8_t *key, int32_t key_len);
/**
 * Encrypts one block in place with the schedule set last, which should be an
 * encryption schedule (which kind it is, is not checked).
 *
 * @param aes the object, with a schedule.
 * @param buffer the block.
 * @param size exactly 16.
 * @return 16; EK_PARAM_ERROR for a null object or buffer, another size, or
 *         an object without a schedule (the block is then unchanged).
 */
EK_API int32_t ek_crypt_aes_encrypt(ek_crypt_aes *aes, uint8_t *buffer, int32_t size);
/**
 * Decrypts one block in place with the schedule set last, which should be a
 * decryption schedule (set with ek_crypt_aes_set_decrypt_key()).
 *
 * @param aes the object, with a schedule.
 * @param buffer the block.
 * @param size exactly 16.
 * @return as ek_crypt_aes_encrypt().
 */
EK_API int32_t ek_crypt_aes_decrypt(ek_crypt_aes *aes, uint8_t *buffer, int32_t size);

/**
 * Creates an HMAC object: HMAC-SHA-256, no context yet.
 *
 * @param handle where the new object is stored as well; may be null.
 * @return the object, owned by the caller and freed with
 *         ek_crypt_hmac_delete(); null (stored too) when memory runs out.
 */
EK_API ek_crypt_hmac *ek_crypt_hmac_create(ek_crypt_hmac **handle);
/**
 * Frees an HMAC object and its context (wiped first) and sets the handle to
 * null.
 *
 * @param handle the caller's handle; may be null, may hold null.
 */
EK_API void ek_crypt_hmac_delete(ek_crypt_hmac **handle);
/**
 * Frees the object's context (wiped first) and sets its error to 0; the
 * algorithm stays.
 *
 * @param hmac the object; null is ignored.
 */
EK_API void ek_crypt_hmac_reset(ek_crypt_hmac *hmac);
/**
 * Chooses the digest of the next ek_crypt_hmac_init(). A copy does not
 * change it: the objects of a copy should carry the same algorithm.
 *
 * @param hmac the object; null is ignored.
 * @param algorithm EK_HASH_SHA1, or any other value for SHA-256.
 */
EK_API void ek_crypt_hmac_set_algorithm(ek_crypt_hmac *hmac, uint16_t algorithm);
/**
 * Starts a new code keyed with @p key, in a new context (the old one is
 * freed).
 *
 * @param hmac the object.
 * @param key the key's bytes; not null, also for a length of 0.
 * @param key_len the key's length, 0 or more.
 * @return EK_OK; EK_PARAM_ERROR for a null object or key or a negative
 *         length; EK_HASH_ERROR when the crypto library fails (its context
 *         is null when none could be allocated).
 */
EK_API int32_t ek_crypt_hmac_init(ek_crypt_hmac *hmac, const void *key, int32_t key_len);
/**
 * Adds data to the code in progress.
 *
 * @param hmac the object, with a context.
 * @param data the bytes; not null, also for a size of 0.
 * @param size bytes to add, 0 or more.
 * @return EK_OK (not the size); EK_PARAM_ERROR for a null object or data, no
 *         context, or a negative size; EK_HASH_ERROR when the crypto library
 *         fails.
 */
EK_API int32_t ek_crypt_hmac_update(ek_crypt_hmac *hmac, const void *data, int32_t size);
/**
 * Finishes the code and writes it: 20 bytes for HMAC-SHA-1, 32 for
 * HMAC-SHA-256. Another code needs ek_crypt_hmac_init() or
 * ek_crypt_hmac_copy().
 *
 * @param hmac the object, with a context.
 * @param output where the code goes.
 * @param output_size room at @p output: at least 20 (SHA-1) or 32 (SHA-256),
 *        and at least the context's own code size.
 * @return EK_OK; EK_PARAM_ERROR for a null object or buffer or no context;
 *         EK_BUF_ERROR when the room is too small (nothing written);
 *         EK_HASH_ERROR when the crypto library fails.
 */
EK_API int32_t ek_crypt_hmac_end(ek_crypt_hmac *hmac, uint8_t *output, int32_t output_size);
/**
 * Gives the target a copy of the source's keyed state, data absorbed so far
 * included, so that a code can restart from a keyed state without keying
 * again. The source is not changed; the target's algorithm field is not
 * changed either.
 *
 * @param source the object copied, with a context.
 * @param target the object that takes the copy; its context is reused, or
 *        allocated when it has none.
 * @return EK_OK (also when both are the same object); EK_PARAM_ERROR for a
 *         null object or a source without a context; EK_HASH_ERROR when the
 *         crypto library fails, its code in the target's `error`.
 */
EK_API int32_t ek_crypt_hmac_copy(const ek_crypt_hmac *source, ek_crypt_hmac *target);

/**
 * Continues a CRC-32 (ISO 3309 / ITU-T V.42, as in gzip and zlib) over more
 * bytes. A run starts from 0; a CRC built in pieces equals that of the whole.
 *
 * @param value the CRC so far; 0 to start.
 * @param data the bytes; may be null when there are none.
 * @param size bytes to add; 0 or less adds none.
 * @return the new CRC; @p value when no bytes are added.
 */
EK_API uint32_t ek_crypt_crc32_update(uint32_t value, const void *data, int32_t size);
/**
 * Computes the CRC-32 of a whole file, read in 16 KiB pieces through the
 * file stream.
 *
 * @param path the file.
 * @param crc where the CRC goes: always written when not null; 0 when the
 *        file cannot be opened; the CRC of the bytes read before a failing
 *        read.
 * @return EK_OK; EK_PARAM_ERROR for a null @p crc; EK_MEM_ERROR when the
 *         file stream cannot be created; the file stream's open status
 *         (EK_OPEN_ERROR for a missing file) or read status.
 */
EK_API int32_t ek_file_get_crc(const char *path, uint32_t *crc);
/**
 * Derives a key with PBKDF2 (RFC 8018) and HMAC-SHA-1.
 *
 * @param password the password's bytes; not null, also when empty.
 * @param password_len the password's length, 0 or more.
 * @param salt the salt's bytes; not null, also when empty.
 * @param salt_len the salt's length, 0 or more.
 * @param iterations the iteration count; below 1 gives a key of zero bytes.
 * @param key where the key goes: exactly @p key_len bytes are written
 *        whenever the arguments pass the checks (zero bytes after those
 *        derived when a later step fails).
 * @param key_len the key's length, 0 or more.
 * @return EK_OK; EK_PARAM_ERROR for a null pointer or a negative length;
 *         EK_MEM_ERROR when an HMAC object or context cannot be allocated;
 *         EK_HASH_ERROR when the crypto library fails.
 */
EK_API int32_t ek_crypt_pbkdf2(const void *password, int32_t password_len, const void *salt,
                               int32_t salt_len, int32_t iterations, uint8_t *key, int32_t key_len);

/**
 * Signs a message with the key and certificate of a PKCS#12 container
 * (RFC 7292) into a DER CMS signed-data message (RFC 5652) that carries the
 * message byte for byte (not detached): one signer, SHA-256, signed
 * attributes, and in its certificate set the signer's certificate and the
 * container's further certificates (the chain). Containers encrypted with
 * RC2 or 3DES, as older tools write them, are read where the crypto
 * library's legacy provider is installed.
 *
 * @param message the bytes to sign; not null, also for a size of 0.
 * @param message_size the message's length, 0 or more.
 * @param container the DER bytes of the container.
 * @param container_size the container's length, 0 or more.
 * @param password the container's password, NUL-terminated; may be null.
 * @param signature where the address of the new signature goes: allocated
 *        with malloc, owned by the caller, freed with free(); null on
 *        failure.
 * @param signature_size where the signature's length goes; 0 on failure.
 * @return EK_OK; EK_PARAM_ERROR for a null pointer other than the password
 *         or a negative size (the outputs untouched); EK_SIGN_ERROR when the
 *         container does not decode, the password is wrong, the container
 *         holds no key or no certificate, or the crypto library fails;
 *         EK_MEM_ERROR when the signature cannot be allocated.
 */
EK_API int32_t ek_crypt_sign(const void *message, int32_t message_size, const void *container,
                             int32_t container_size, const char *password, uint8_t **signature,
                             int32_t *signature_size);
/**
 * Verifies a signature made as by ek_crypt_sign() against the trust file
 * "cacert.pem" in the process's current directory and the crypto library's
 * default certificates (its default file and directory, which the
 * SSL_CERT_FILE and SSL_CERT_DIR environment variables move). A trust file
 * that is missing leaves the default certificates alone.
 *
 * Whoever can write a "cacert.pem" into the current directory, or into the
 * default locations, decides which signatures pass; and every certificate
 * authority the system trusts for other purposes is trusted here too, as far
 * as its certificates are fit for signing. Prefer
 * ek_crypt_sign_verify_with_trust(), which trusts only the certificates its
 * caller gives.
 *
 * The checks: the signature decodes as CMS signed data that carries its
 * content; every signature and the content digest verify; every signer's
 * certificate chains to a trusted certificate, with the message's own
 * certificates as untrusted intermediates, and is fit for signing messages
 * (S/MIME signing: a certificate issued for TLS servers, say, does not pass);
 * and the carried content equals @p message byte for byte.
 *
 * @param message the expected content.
 * @param message_size its length, above 0.
 * @param signature the DER signature.
 * @param signature_size its length, above 0.
 * @return EK_OK when every check passes; EK_PARAM_ERROR for a null pointer
 *         or a size of 0 or less; EK_SIGN_ERROR when any check fails
 *         (including a detached signature, which carries no content).
 */
EK_API int32_t ek_crypt_sign_verify(const void *message, int32_t message_size,
                                    const void *signature, int32_t signature_size);
/**
 * Verifies a signature made as by ek_crypt_sign() against exactly the trust
 * certificates given, with the checks of ek_crypt_sign_verify(). Nothing is
 * read from files: neither the current directory nor the system's default
 * certificates take part, so the result depends on the arguments alone and
 * nobody who can write a file can make a signature pass. Prefer it to
 * ek_crypt_sign_verify() whenever the caller knows whom it trusts.
 *
 * A signer's chain has to end at a self-signed certificate among the trust
 * certificates: an intermediate certificate given alone does not make its
 * subordinates pass. Intermediates may come from the trust text or from the
 * message's certificate set. "TRUSTED CERTIFICATE" blocks are accepted, and
 * their trust settings apply.
 *
 * @param message the expected content.
 * @param message_size its length, above 0.
 * @param signature the DER signature.
 * @param signature_size its length, above 0.
 * @param trust_pem PEM text (need not end in NUL) holding one or more
 *        certificates; blocks of other kinds (keys, CRLs) are passed over.
 * @param trust_pem_size the text's length in bytes, above 0.
 * @return EK_OK when every check passes; EK_PARAM_ERROR for a null pointer,
 *         a size of 0 or less, or trust text that holds no certificate or a
 *         certificate block that does not decode; EK_MEM_ERROR when memory
 *         runs out while the trust text is read; EK_SIGN_ERROR when any
 *         check fails (also for memory running out during the checks).
 */
EK_API int32_t ek_crypt_sign_verify_with_trust(const void *message, int32_t message_size,
                                               const void *signature, int32_t signature_size,
                                               const void *trust_pem, int32_t trust_pem_size);

EK_EXTERN_C_END

#endif /* EK_CRYPT_H */
