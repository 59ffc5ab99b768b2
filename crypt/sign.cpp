// Signing: a DER CMS signed-data message that carries the data, signed with
// SHA-256 by the key and certificate of a PKCS#12 container.

#include <pthread.h>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "ek/ek_crypt.h"
#include "sign_holders.h"

namespace {

using namespace ek::sign;

// Containers written by older tools and other systems are encrypted with RC2
// or 3DES, which OpenSSL 3 offers only through its legacy provider. Loading a
// provider by name ends the implicit use of the default one, so the default
// provider is loaded as well. Where the legacy provider's module is not
// installed, such containers do not parse and signing fails.
OSSL_PROVIDER *default_provider = nullptr;
OSSL_PROVIDER *legacy_provider = nullptr;

// Runs at the start of the crypto library's cleanup: a provider still loaded
// then is never released.
void unload_providers() {
    if (legacy_provider != nullptr)
        OSSL_PROVIDER_unload(legacy_provider);
    if (default_provider != nullptr)
        OSSL_PROVIDER_unload(default_provider);
    legacy_provider = nullptr;
    default_provider = nullptr;
}

void load_providers_once() {
    default_provider = OSSL_PROVIDER_load(nullptr, "default");
    legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
    OPENSSL_atexit(unload_providers);
}

// pthread_once rather than std::call_once keeps the library free of the C++
// runtime, so C programs link it without libstdc++.
void load_providers() {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    (void)pthread_once(&once, load_providers_once);
}

// The container's key, the signer's certificate and the further certificates.
struct Identity {
    Key key;
    X509Holder certificate;
    OwnedCertificates chain;
};

[[nodiscard]] bool open_container(const void *container, int32_t container_size,
                                  const char *password, Identity &out) {
    const Bio input(BIO_new_mem_buf(container, container_size));
    if (!input)
        return false;
    const Pkcs12 p12(d2i_PKCS12_bio(input.get(), nullptr));
    if (!p12)
        return false;
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    STACK_OF(X509) *chain = nullptr;
    // Adopted whatever the result: a failed parse may leave a partial chain.
    const int parsed = PKCS12_parse(p12.get(), password, &key, &certificate, &chain);
    out.key.reset(key);
    out.certificate.reset(certificate);
    out.chain.reset(chain);
    // A container may hold certificates only; it cannot sign.
    return parsed == 1 && out.key && out.certificate;
}

// Everything after the argument check; the holders are released on return.
[[nodiscard]] int32_t sign(const void *message, int32_t message_size, const void *container,
                           int32_t container_size, const char *password, uint8_t **signature,
                           int32_t *signature_size) {
    Identity signer;
    if (!open_container(container, container_size, password, signer))
        return EK_SIGN_ERROR;

    const Cms cms(
        CMS_sign(nullptr, nullptr, signer.chain.get(), nullptr, CMS_PARTIAL | CMS_BINARY));
    if (!cms)
        return EK_SIGN_ERROR;
    if (CMS_add1_signer(cms.get(), signer.certificate.get(), signer.key.get(), EVP_sha256(), 0) ==
        nullptr) {
        return EK_SIGN_ERROR;
    }

    const Bio input(BIO_new_mem_buf(message, message_size));
    const Bio output(BIO_new(BIO_s_mem()));
    if (!input || !output)
        return EK_SIGN_ERROR;
    if (CMS_final(cms.get(), input.get(), nullptr, CMS_BINARY) != 1)
        return EK_SIGN_ERROR;
    if (i2d_CMS_bio(output.get(), cms.get()) != 1)
        return EK_SIGN_ERROR;
    (void)BIO_flush(output.get());
    BUF_MEM *encoded = nullptr;
    BIO_get_mem_ptr(output.get(), &encoded);
    if (encoded == nullptr || encoded->length == 0 ||
        encoded->length > static_cast<size_t>(INT32_MAX)) {
        return EK_SIGN_ERROR;
    }

    auto *copy = static_cast<uint8_t *>(std::malloc(encoded->length));
    if (copy == nullptr)
        return EK_MEM_ERROR;
    std::memcpy(copy, encoded->data, encoded->length);
    *signature = copy;
    *signature_size = static_cast<int32_t>(encoded->length);
    return EK_OK;
}

}  // namespace

extern "C" {

int32_t ek_crypt_sign(const void *message, int32_t message_size, const void *container,
                      int32_t container_size, const char *password, uint8_t **signature,
                      int32_t *signature_size) {
    if (message == nullptr || container == nullptr || signature == nullptr ||
        signature_size == nullptr) {
        return EK_PARAM_ERROR;
    }
    // The memory streams would read a negative size as "up to the first NUL".
    if (message_size < 0 || container_size < 0)
        return EK_PARAM_ERROR;

    const ErrorQueueGuard guard;
    ek_crypt_init();
    load_providers();
    *signature = nullptr;
    *signature_size = 0;
    return sign(message, message_size, container, container_size, password, signature,
                signature_size);
}

}  // extern "C"
