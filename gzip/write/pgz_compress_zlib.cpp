// libek's block compressor for the parallel gzip writer, on zlib's deflate
// (ek_pgz_compressor.h). A block not last ends with a sync flush, exactly as
// the writer's blocks always have, so its one-member output is unchanged.

#include <zlib.h>

#include <cstdlib>
#include <new>

#include "ek/ek_pgz_compressor.h"

namespace {

constexpr int kMemLevel = 8;
constexpr int32_t kDefaultLevel = 6;
// Room beyond deflateBound for the sync-flush marker and the empty stored
// block a flush at level 0 may add.
constexpr size_t kFlushSlack = 64;

struct ZlibState {
    z_stream zs{};
};

void zlib_destroy(void *state) {
    if (state == nullptr)
        return;
    auto *s = static_cast<ZlibState *>(state);
    deflateEnd(&s->zs);
    s->~ZlibState();
    std::free(s);
}

void *zlib_create(int32_t level) {
    if (level < Z_NO_COMPRESSION || level > Z_BEST_COMPRESSION)
        return nullptr;
    void *memory = std::malloc(sizeof(ZlibState));
    if (memory == nullptr)
        return nullptr;
    auto *s = new (memory) ZlibState;
    if (deflateInit2(&s->zs, level, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        s->~ZlibState();
        std::free(s);
        return nullptr;
    }
    return s;
}

size_t zlib_bound(void *state, size_t in_len) {
    auto *s = static_cast<ZlibState *>(state);
    return deflateBound(&s->zs, static_cast<uLong>(in_len)) + kFlushSlack;
}

int32_t zlib_fail(ek_pgz_block *block, int result, int32_t status) {
    block->error = result;
    return status;
}

int32_t zlib_compress(void *state, ek_pgz_block *block) {
    z_stream &zs = static_cast<ZlibState *>(state)->zs;
    int result = deflateReset(&zs);
    if (result == Z_OK && block->dict != nullptr && block->dict_len > 0)
        result = deflateSetDictionary(&zs, block->dict, static_cast<uInt>(block->dict_len));
    if (result != Z_OK)
        return zlib_fail(block, result, EK_DATA_ERROR);
    zs.next_in = const_cast<Bytef *>(block->in);
    zs.avail_in = static_cast<uInt>(block->in_len);
    zs.next_out = block->out;
    zs.avail_out = static_cast<uInt>(block->out_cap);
    const int flush = block->last != 0 ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        result = deflate(&zs, flush);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return zlib_fail(block, result, result == Z_MEM_ERROR ? EK_MEM_ERROR : EK_DATA_ERROR);
        // A flush is complete once deflate returns with output space left.
        if (flush == Z_SYNC_FLUSH && zs.avail_out > 0 && zs.avail_in == 0)
            break;
        if (zs.avail_out == 0)
            return zlib_fail(block, Z_BUF_ERROR, EK_BUF_ERROR);
    }
    block->out_len = block->out_cap - zs.avail_out;
    block->crc = static_cast<uint32_t>(crc32_z(0, block->in, block->in_len));
    return EK_OK;
}

const ek_pgz_compressor kZlibCompressor = {
    "zlib",      Z_NO_COMPRESSION, Z_BEST_COMPRESSION, kDefaultLevel, EK_PGZ_CAP_CONTINUE,
    zlib_create, zlib_destroy,     zlib_bound,         zlib_compress,
};

}  // namespace

extern "C" const ek_pgz_compressor *ek_pgz_compressor_zlib(void) {
    return &kZlibCompressor;
}
