// Verification of a DER CMS signed-data message: its signatures, every
// signer's chain against a trust store, and its content against the expected
// message. The store is either the trust file "cacert.pem" in the current
// directory with the crypto library's default locations, or exactly the
// certificates the caller passes.

#include <cstring>

#include <openssl/pem.h>

#include "ek/ek_crypt.h"
#include "sign_holders.h"

namespace {

using namespace ek::sign;

constexpr const char *kTrustFile = "cacert.pem";

// A store over the trust file in the current directory and the default
// locations. A missing trust file leaves the default locations alone, so the
// results of the loading calls are not looked at.
//
// The default locations are added as X509_STORE_set_default_paths adds them,
// less the third lookup it adds: that one opens the default directory through
// the crypto library's store loaders, and when an allocation fails inside
// that opening, OpenSSL 3.0 later crashes in its own cleanup at exit, freeing
// a store loader twice (OSSL_STORE_LOADER_free, reached from the providers'
// unloading), whether or not this library loaded any provider. The default
// file is read into the file lookup here; the hash-directory lookup below
// reads the default directory, the same certificates that the skipped lookup
// would find.
[[nodiscard]] Store make_trust_store() {
    Store store(X509_STORE_new());
    if (!store)
        return store;
    (void)X509_STORE_load_locations(store.get(), kTrustFile, nullptr);
    if (X509_LOOKUP *file = X509_STORE_add_lookup(store.get(), X509_LOOKUP_file())) {
        (void)X509_LOOKUP_load_file(file, nullptr, X509_FILETYPE_DEFAULT);
        (void)X509_LOOKUP_load_file(file, kTrustFile, X509_FILETYPE_PEM);
    }
    if (X509_LOOKUP *dir = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir())) {
        (void)X509_LOOKUP_add_dir(dir, nullptr, X509_FILETYPE_DEFAULT);
    }
    return store;
}

// A store that holds the certificates of the PEM text `pem` and nothing
// else: no lookup is added, so verification reads no file. EK_PARAM_ERROR
// when a certificate block does not decode or there is none; EK_MEM_ERROR
// when memory runs out. Blocks of other kinds (keys, CRLs) are passed over,
// as the openssl program's -CAfile passes them over; trust settings that a
// "TRUSTED CERTIFICATE" block carries are kept and apply.
[[nodiscard]] int32_t make_store_of(const void *pem, int32_t pem_size, Store &store) {
    store.reset(X509_STORE_new());
    const Bio input(BIO_new_mem_buf(pem, pem_size));
    if (!store || !input)
        return EK_MEM_ERROR;
    int count = 0;
    for (;;) {
        const X509Holder certificate(PEM_read_bio_X509_AUX(input.get(), nullptr, nullptr, nullptr));
        if (!certificate)
            break;
        if (X509_STORE_add_cert(store.get(), certificate.get()) != 1)
            return EK_MEM_ERROR;
        ++count;
    }
    // The text's end shows as "no start line"; a failed allocation as such;
    // anything else is a block that did not decode.
    const unsigned long last = ERR_peek_last_error();
    if (ERR_GET_REASON(last) == ERR_R_MALLOC_FAILURE)
        return EK_MEM_ERROR;
    const bool at_end =
        ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
    return count > 0 && at_end ? EK_OK : EK_PARAM_ERROR;
}

// True when the signer's certificate chains to the store, with the message's
// certificates as untrusted intermediates, and is fit for signing messages:
// the same check that the crypto library's own CMS verification makes, so that
// a certificate issued for another use (a TLS server's, say) by a CA in the
// default locations does not pass.
[[nodiscard]] bool chain_verifies(X509_STORE *store, X509 *signer, STACK_OF(X509) * certificates) {
    const StoreContext context(X509_STORE_CTX_new());
    if (!context)
        return false;
    if (X509_STORE_CTX_init(context.get(), store, signer, certificates) != 1)
        return false;
    if (X509_STORE_CTX_set_default(context.get(), "smime_sign") != 1)
        return false;
    // Failure comes back as 0 or as a negative value.
    return X509_verify_cert(context.get()) == 1;
}

// Everything after the argument check; the holders are released on return.
[[nodiscard]] int32_t verify(const Store &store, const void *message, int32_t message_size,
                             const void *signature, int32_t signature_size) {
    if (!store)
        return EK_SIGN_ERROR;

    const Bio input(BIO_new_mem_buf(signature, signature_size));
    const Bio content(BIO_new(BIO_s_mem()));
    if (!input || !content)
        return EK_SIGN_ERROR;
    const Cms cms(d2i_CMS_bio(input.get(), nullptr));
    if (!cms)
        return EK_SIGN_ERROR;
    // Checks the signatures and the content digest and writes the content; the
    // signers' chains are checked below.
    if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, content.get(),
                   CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
        return EK_SIGN_ERROR;
    }

    const CertificateList signers(CMS_get0_signers(cms.get()));
    if (!signers)
        return EK_SIGN_ERROR;
    const OwnedCertificates certificates(CMS_get1_certs(cms.get()));
    if (!certificates)
        return EK_SIGN_ERROR;
    const int count = sk_X509_num(signers.get());
    if (count < 1)
        return EK_SIGN_ERROR;
    for (int i = 0; i < count; ++i) {
        if (!chain_verifies(store.get(), sk_X509_value(signers.get(), i), certificates.get())) {
            return EK_SIGN_ERROR;
        }
    }

    BUF_MEM *signed_content = nullptr;
    BIO_get_mem_ptr(content.get(), &signed_content);
    if (signed_content == nullptr || signed_content->length != static_cast<size_t>(message_size) ||
        std::memcmp(signed_content->data, message, signed_content->length) != 0) {
        return EK_SIGN_ERROR;
    }
    return EK_OK;
}

}  // namespace

extern "C" {

int32_t ek_crypt_sign_verify(const void *message, int32_t message_size, const void *signature,
                             int32_t signature_size) {
    // Negative sizes are refused too: the memory stream would read them as
    // "up to the first NUL".
    if (message == nullptr || message_size <= 0 || signature == nullptr || signature_size <= 0) {
        return EK_PARAM_ERROR;
    }

    const ErrorQueueGuard guard;
    ek_crypt_init();
    return verify(make_trust_store(), message, message_size, signature, signature_size);
}

int32_t ek_crypt_sign_verify_with_trust(const void *message, int32_t message_size,
                                        const void *signature, int32_t signature_size,
                                        const void *trust_pem, int32_t trust_pem_size) {
    if (message == nullptr || message_size <= 0 || signature == nullptr || signature_size <= 0 ||
        trust_pem == nullptr || trust_pem_size <= 0) {
        return EK_PARAM_ERROR;
    }

    const ErrorQueueGuard guard;
    ek_crypt_init();
    Store store;
    const int32_t status = make_store_of(trust_pem, trust_pem_size, store);
    if (status != EK_OK)
        return status;
    return verify(store, message, message_size, signature, signature_size);
}

}  // extern "C"
