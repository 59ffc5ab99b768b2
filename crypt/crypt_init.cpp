// The crypto library's one-time set-up, and random bytes.

#include <pthread.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslconf.h>
#include <openssl/rand.h>
#ifndef OPENSSL_NO_ENGINE
#include <openssl/engine.h>
#endif

#include "ek/ek_crypt.h"

namespace {

// Never reset: the set-up is not undone for the life of the process.
// pthread_once rather than std::call_once keeps the library free of the C++
// runtime, so C programs link it without libstdc++.
pthread_once_t initialised = PTHREAD_ONCE_INIT;

void initialise() {
    // Results are not looked at: a failure here shows up in the first
    // operation that needs what was not set up.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    ERR_load_BIO_strings();
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
#ifndef OPENSSL_NO_ENGINE
    ENGINE_load_builtin_engines();
    ENGINE_register_all_complete();
#endif
}

}  // namespace

extern "C" {

void ek_crypt_init(void) {
    (void)pthread_once(&initialised, initialise);
}

int32_t ek_crypt_rand(void *buffer, int32_t size) {
    if (size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    // -1 means the generator cannot deliver at all: the buffer is not filled.
    if (RAND_bytes(static_cast<unsigned char *>(buffer), size) <= 0)
        return EK_CRYPT_ERROR;
    return size;
}

}  // extern "C"
