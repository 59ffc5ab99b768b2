// Owning holders for the crypto library's objects that signing and
// verification create: each object is released by its holder, so every path
// out of a call releases exactly what that path obtained.
#ifndef EK_CRYPT_SIGN_HOLDERS_H
#define EK_CRYPT_SIGN_HOLDERS_H

#include <memory>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace ek::sign {

template <auto Free>
struct free_with {
    template <typename T>
    void operator()(T *object) const noexcept {
        Free(object);
    }
};

// A list that owns its certificates.
struct free_certificates {
    void operator()(STACK_OF(X509) * certificates) const noexcept {
        sk_X509_pop_free(certificates, X509_free);
    }
};

// A list whose certificates belong to another object.
struct free_list {
    void operator()(STACK_OF(X509) * certificates) const noexcept { sk_X509_free(certificates); }
};

using bio_ptr = std::unique_ptr<BIO, free_with<BIO_free>>;
using cms_ptr = std::unique_ptr<CMS_ContentInfo, free_with<CMS_ContentInfo_free>>;
using pkcs12_ptr = std::unique_ptr<PKCS12, free_with<PKCS12_free>>;
using key_ptr = std::unique_ptr<EVP_PKEY, free_with<EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, free_with<X509_free>>;
using store_ptr = std::unique_ptr<X509_STORE, free_with<X509_STORE_free>>;
using store_ctx_ptr = std::unique_ptr<X509_STORE_CTX, free_with<X509_STORE_CTX_free>>;
using certificates_ptr = std::unique_ptr<STACK_OF(X509), free_certificates>;
using list_ptr = std::unique_ptr<STACK_OF(X509), free_list>;

// Empties the calling thread's error queue when it goes out of scope, so that
// no failure of a call lingers for the caller's next use of the crypto library.
// Declared before the holders of a call, it runs after they are released.
class error_queue_guard {
  public:
    error_queue_guard() = default;
    error_queue_guard(const error_queue_guard &) = delete;
    error_queue_guard &operator=(const error_queue_guard &) = delete;
    ~error_queue_guard() { ERR_clear_error(); }
};

}  // namespace ek::sign

#endif  // EK_CRYPT_SIGN_HOLDERS_H
