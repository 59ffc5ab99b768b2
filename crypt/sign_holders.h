// Owning holders for the crypto library's objects that signing and
// verification create: each object is released by its holder, so every path
// out of a call releases exactly what that path obtained.
#ifndef EK_CRYPT_SIGN_HOLDERS_H
#define EK_CRYPT_SIGN_HOLDERS_H

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "holder.h"

namespace ek::sign {
namespace {

// A list that owns its certificates.
inline void free_certificates(STACK_OF(X509) * certificates) {
    sk_X509_pop_free(certificates, X509_free);
}

// A list whose certificates belong to another object.
inline void free_list(STACK_OF(X509) * certificates) {
    sk_X509_free(certificates);
}

using Bio = Holder<BIO, BIO_free>;
using Cms = Holder<CMS_ContentInfo, CMS_ContentInfo_free>;
using Pkcs12 = Holder<PKCS12, PKCS12_free>;
using Key = Holder<EVP_PKEY, EVP_PKEY_free>;
using X509Holder = Holder<X509, X509_free>;
using Store = Holder<X509_STORE, X509_STORE_free>;
using StoreContext = Holder<X509_STORE_CTX, X509_STORE_CTX_free>;
using OwnedCertificates = Holder<STACK_OF(X509), free_certificates>;
using CertificateList = Holder<STACK_OF(X509), free_list>;

// Empties the calling thread's error queue when it goes out of scope, so that
// no failure of a call lingers for the caller's next use of the crypto library.
// Declared before the holders of a call, it runs after they are released.
class ErrorQueueGuard {
  public:
    ErrorQueueGuard() = default;
    ErrorQueueGuard(const ErrorQueueGuard &) = delete;
    ErrorQueueGuard &operator=(const ErrorQueueGuard &) = delete;
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

}  // namespace
}  // namespace ek::sign

#endif  // EK_CRYPT_SIGN_HOLDERS_H
