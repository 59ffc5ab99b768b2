// The parallel gzip writer's block compressor on libdeflate
// (ek_pgz_libdeflate.h): one call compresses a whole block into complete
// deflate data, which is all libdeflate can do.

#include <libdeflate.h>

#include "ek/ek_pgz_libdeflate.h"

namespace {

constexpr int32_t kMinLevel = 1;
constexpr int32_t kMaxLevel = 12;
constexpr int32_t kDefaultLevel = 6;
// libdeflate's status when its output does not fit, for error().
constexpr int32_t kShortOutput = 3;
// For error() when the writer asks for what libdeflate cannot do.
constexpr int32_t kCannotContinue = 1;

void *libdeflate_create(int32_t level) {
    if (level < kMinLevel || level > kMaxLevel)
        return nullptr;
    return libdeflate_alloc_compressor(level);
}

void libdeflate_destroy(void *state) {
    libdeflate_free_compressor(static_cast<libdeflate_compressor *>(state));
}

size_t libdeflate_bound(void *state, size_t in_len) {
    return libdeflate_deflate_compress_bound(static_cast<libdeflate_compressor *>(state), in_len);
}

int32_t libdeflate_compress(void *state, ek_pgz_block *block) {
    if (block->last == 0 || (block->dict != nullptr && block->dict_len > 0)) {
        block->error = kCannotContinue;
        return EK_PARAM_ERROR;
    }
    const size_t n =
        libdeflate_deflate_compress(static_cast<libdeflate_compressor *>(state), block->in,
                                    block->in_len, block->out, block->out_cap);
    if (n == 0) {
        block->error = kShortOutput;
        return EK_BUF_ERROR;
    }
    block->out_len = n;
    block->crc = libdeflate_crc32(0, block->in, block->in_len);
    return EK_OK;
}

const ek_pgz_compressor kLibdeflateCompressor = {
    "libdeflate",      kMinLevel,          kMaxLevel,        kDefaultLevel,       0,
    libdeflate_create, libdeflate_destroy, libdeflate_bound, libdeflate_compress,
};

}  // namespace

extern "C" const ek_pgz_compressor *ek_pgz_compressor_libdeflate(void) {
    return &kLibdeflateCompressor;
}
