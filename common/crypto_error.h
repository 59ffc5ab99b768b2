// The crypto library's error as the crypto objects keep it in their `error`
// field. Only the crypto services include this; it needs libcrypto's headers.
#ifndef EK_COMMON_CRYPTO_ERROR_H
#define EK_COMMON_CRYPTO_ERROR_H

#include <cstdint>

#include <openssl/err.h>

namespace ek {
namespace {

// Takes the earliest error queued by the crypto library on this thread off
// the queue (0 if none); its low 32 bits, the width of an object's `error`.
[[nodiscard]] inline int32_t take_crypto_error() {
    return static_cast<int32_t>(static_cast<uint32_t>(ERR_get_error()));
}

}  // namespace
}  // namespace ek

#endif  // EK_COMMON_CRYPTO_ERROR_H
