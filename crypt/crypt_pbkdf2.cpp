// PBKDF2 (RFC 8018) with HMAC-SHA-1 as the pseudo-random function.
//
// The password is keyed into the HMAC twice per call: once alone and once
// with the salt absorbed. Every HMAC step after that restarts from one of
// these two states by copying it, so an iteration costs one update and one
// end on 20 bytes.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <openssl/crypto.h>

#include "ek/ek_crypt.h"
#include "holder.h"

namespace {

constexpr int32_t kBlockSize = 20;  // HMAC-SHA-1 output

using Hmac = ek::Holder<ek_crypt_hmac, ek_crypt_hmac_delete>;

[[nodiscard]] Hmac make_sha1_hmac() {
    Hmac hmac(ek_crypt_hmac_create(nullptr));
    if (hmac)
        ek_crypt_hmac_set_algorithm(hmac.get(), EK_HASH_SHA1);
    return hmac;
}

// A failed HMAC operation that left the object without a context could not
// allocate one.
[[nodiscard]] int32_t hmac_status(int32_t status, const ek_crypt_hmac *hmac) {
    if (status == EK_HASH_ERROR && hmac->ctx == nullptr)
        return EK_MEM_ERROR;
    return status;
}

// The intermediate HMAC output and the running exclusive-or of one block;
// both are derived from the password and are wiped when the call ends.
struct BlockState {
    uint8_t u[kBlockSize];
    uint8_t t[kBlockSize];
    BlockState() = default;
    BlockState(const BlockState &) = delete;
    BlockState &operator=(const BlockState &) = delete;
    ~BlockState() { OPENSSL_cleanse(this, sizeof *this); }
};

// T_i = U_1 ^ ... ^ U_c into state.t, with U_1 = HMAC(P, S || INT(i)) and
// U_j = HMAC(P, U_{j-1}).
[[nodiscard]] int32_t derive_block(const ek_crypt_hmac *keyed, const ek_crypt_hmac *salted,
                                   ek_crypt_hmac *work, uint32_t index, int32_t iterations,
                                   BlockState &state) {
    std::memset(state.t, 0, sizeof state.t);
    int32_t status = ek_crypt_hmac_copy(salted, work);
    if (status != EK_OK)
        return hmac_status(status, work);
    state.u[0] = static_cast<uint8_t>(index >> 24);
    state.u[1] = static_cast<uint8_t>(index >> 16);
    state.u[2] = static_cast<uint8_t>(index >> 8);
    state.u[3] = static_cast<uint8_t>(index);
    int32_t input_size = 4;
    for (int32_t j = 0; j < iterations; ++j) {
        if (j > 0) {
            status = ek_crypt_hmac_copy(keyed, work);
            if (status != EK_OK)
                return hmac_status(status, work);
        }
        status = ek_crypt_hmac_update(work, state.u, input_size);
        if (status == EK_OK)
            status = ek_crypt_hmac_end(work, state.u, kBlockSize);
        if (status != EK_OK)
            return status;
        input_size = kBlockSize;
        for (int32_t k = 0; k < kBlockSize; ++k)
            state.t[k] ^= state.u[k];
    }
    return EK_OK;
}

}  // namespace

extern "C" {

int32_t ek_crypt_pbkdf2(const void *password, int32_t password_len, const void *salt,
                        int32_t salt_len, int32_t iterations, uint8_t *key, int32_t key_len) {
    if (password == nullptr || salt == nullptr || key == nullptr)
        return EK_PARAM_ERROR;
    if (password_len < 0 || salt_len < 0 || key_len < 0)
        return EK_PARAM_ERROR;
    const auto key_size = static_cast<size_t>(key_len);
    std::memset(key, 0, key_size);
    // No iteration leaves every block the exclusive-or of nothing.
    if (iterations < 1 || key_size == 0)
        return EK_OK;

    Hmac keyed = make_sha1_hmac();
    Hmac salted = make_sha1_hmac();
    Hmac work = make_sha1_hmac();
    if (!keyed || !salted || !work)
        return EK_MEM_ERROR;

    int32_t status = ek_crypt_hmac_init(keyed.get(), password, password_len);
    if (status != EK_OK)
        return hmac_status(status, keyed.get());
    status = ek_crypt_hmac_init(salted.get(), password, password_len);
    if (status != EK_OK)
        return hmac_status(status, salted.get());
    status = ek_crypt_hmac_update(salted.get(), salt, salt_len);
    if (status != EK_OK)
        return status;

    BlockState state;
    // At most ceil((2^31 - 1) / 20) blocks: the index never wraps.
    uint32_t index = 1;
    for (size_t offset = 0; offset < key_size; offset += sizeof state.t, ++index) {
        status = derive_block(keyed.get(), salted.get(), work.get(), index, iterations, state);
        if (status != EK_OK)
            return status;
        const size_t take = std::min(key_size - offset, sizeof state.t);
        std::memcpy(key + offset, state.t, take);
    }
    return EK_OK;
}

}  // extern "C"
