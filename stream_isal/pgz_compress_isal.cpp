// The parallel gzip writer's block compressor on ISA-L's deflate
// (ek_pgz_isal.h): levels 1 to 3 are ISA-L's own, the dictionary is set
// before each block, and a block that is not last ends with ISA-L's sync
// flush, so blocks join into one member as zlib's do.

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstdlib>
#include <new>

#include "ek/ek_pgz_isal.h"

namespace {

constexpr int32_t kMinLevel = 1;
constexpr int32_t kMaxLevel = 3;
constexpr int32_t kDefaultLevel = 2;
// ISA-L gives no bound: stored blocks cost 5 bytes per 64 KiB, a header of
// its own Huffman codes at most ISAL_DEF_MAX_HDR_SIZE, and a block whose
// codes fit badly some bits per byte more; whatever this misses, the writer
// retries with more room.
constexpr size_t kSlack = 4096;

constexpr uint32_t kLevelBufSize[kMaxLevel + 1] = {0, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                                   ISAL_DEF_LVL3_DEFAULT};

struct IsalState {
    isal_zstream zs{};
    uint32_t level = 0;
    uint8_t *level_buf = nullptr;
};

void isal_destroy(void *state) {
    if (state == nullptr)
        return;
    auto *s = static_cast<IsalState *>(state);
    std::free(s->level_buf);
    s->~IsalState();
    std::free(s);
}

void *isal_create(int32_t level) {
    if (level < kMinLevel || level > kMaxLevel)
        return nullptr;
    void *memory = std::malloc(sizeof(IsalState));
    if (memory == nullptr)
        return nullptr;
    auto *s = new (memory) IsalState;
    s->level = static_cast<uint32_t>(level);
    s->level_buf = static_cast<uint8_t *>(std::malloc(kLevelBufSize[level]));
    if (s->level_buf == nullptr) {
        isal_destroy(s);
        return nullptr;
    }
    return s;
}

size_t isal_bound(void * /*state*/, size_t in_len) {
    return in_len + in_len / 8 + kSlack;
}

int32_t isal_compress(void *state, ek_pgz_block *block) {
    auto *s = static_cast<IsalState *>(state);
    isal_zstream &zs = s->zs;
    isal_deflate_init(&zs);
    zs.level = s->level;
    zs.level_buf = s->level_buf;
    zs.level_buf_size = kLevelBufSize[s->level];
    zs.gzip_flag = IGZIP_DEFLATE;
    if (block->dict != nullptr && block->dict_len > 0) {
        const int result = isal_deflate_set_dict(&zs, const_cast<uint8_t *>(block->dict),
                                                 static_cast<uint32_t>(block->dict_len));
        if (result != COMP_OK) {
            block->error = result;
            return EK_DATA_ERROR;
        }
    }
    zs.next_in = const_cast<uint8_t *>(block->in);
    zs.avail_in = static_cast<uint32_t>(block->in_len);
    zs.next_out = block->out;
    zs.avail_out = static_cast<uint32_t>(block->out_cap);
    zs.end_of_stream = block->last != 0 ? 1 : 0;
    zs.flush = block->last != 0 ? NO_FLUSH : SYNC_FLUSH;
    const int result = isal_deflate(&zs);
    if (result != COMP_OK) {
        block->error = result;
        return EK_DATA_ERROR;
    }
    // Everything is out once input is used up and room is left over; a
    // buffer filled to the last byte may hold back more.
    const bool done = block->last != 0 ? zs.internal_state.state == ZSTATE_END
                                       : zs.internal_state.state == ZSTATE_NEW_HDR;
    if (zs.avail_in != 0 || zs.avail_out == 0 || !done) {
        block->error = ISAL_INVALID_OPERATION;
        return EK_BUF_ERROR;
    }
    block->out_len = block->out_cap - zs.avail_out;
    block->crc = crc32_gzip_refl(0, block->in, block->in_len);
    return EK_OK;
}

const ek_pgz_compressor kIsalCompressor = {
    "isal",      kMinLevel,    kMaxLevel,  kDefaultLevel, EK_PGZ_CAP_CONTINUE,
    isal_create, isal_destroy, isal_bound, isal_compress,
};

}  // namespace

extern "C" const ek_pgz_compressor *ek_pgz_compressor_isal(void) {
    return &kIsalCompressor;
}
