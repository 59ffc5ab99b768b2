// The parallel gzip writer's stream functions: settings, the gzip header and
// trailer, and the hand-over of finished blocks to the base, all on the
// caller's thread. The blocks themselves are cut, compressed and returned in
// order by the engine (stream_pgz_engine.h).

#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "ek/ek_stream_pgz.h"
#include "index/gzindex_model.h"
#include "record.h"
#include "stream_pgz_engine.h"
#include "stream_pgz_index.h"

namespace {

namespace pgz = ek::pgz;

constexpr int32_t kDefaultLevel = 6;
constexpr size_t kHeaderSize = 10;
constexpr size_t kTrailerSize = 8;
constexpr uint8_t kOsUnix = 3;

ek_stream_pgz *as_pgz(ek_stream *stream) {
    return ek::stream_record<ek_stream_pgz>(stream);
}

int32_t online_cpus() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1)
        return 1;
    return n > EK_STREAM_PGZ_MAX_THREADS ? EK_STREAM_PGZ_MAX_THREADS : static_cast<int32_t>(n);
}

// The member header as zlib writes it for window bits 31: no name, no time,
// the extra flags telling the fastest or best level, Unix as the system.
void make_header(int32_t level, uint8_t (&header)[kHeaderSize]) {
    const uint8_t xfl = level == 9 ? 2 : level < 2 ? 4 : 0;
    const uint8_t bytes[kHeaderSize] = {0x1f, 0x8b, Z_DEFLATED, 0, 0, 0, 0, 0, xfl, kOsUnix};
    std::memcpy(header, bytes, kHeaderSize);
}

void put_le32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Hands bytes to the base. A base that fails or takes fewer spoils the
// stream: its output now has a hole, so nothing more may be sent.
[[nodiscard]] bool send(ek_stream_pgz *p, const uint8_t *bytes, size_t len) {
    if (p->status != EK_OK)
        return false;
    if (len == 0)
        return true;
    const auto n = static_cast<int32_t>(len);  // a block's output stays far below 2 GiB
    const int32_t taken = ek_stream_write(p->stream.base, bytes, n);
    if (taken > 0) {
        const int32_t sent = taken < n ? taken : n;
        p->total_out += sent;
        if (p->index != nullptr)
            pgz::index_sent(p->index, bytes, static_cast<size_t>(sent));
    }
    if (taken != n) {
        p->status = EK_WRITE_ERROR;
        return false;
    }
    return true;
}

// Takes the oldest finished block from the engine and sends it (the header
// first, before block 0). A block zlib failed on spoils the stream; once it
// is spoiled, blocks are only given back. False when no block was ready.
[[nodiscard]] bool hand_over(ek_stream_pgz *p, bool wait) {
    pgz::Finished block{};
    if (!pgz::oldest(p->engine, wait, &block))
        return false;
    if (p->status == EK_OK && block.zresult != Z_OK) {
        p->error = block.zresult;
        p->status = EK_DATA_ERROR;
    }
    if (p->status == EK_OK && pgz::released(p->engine) == 0) {
        uint8_t header[kHeaderSize];
        make_header(pgz::settings(p->engine).level, header);
        if (p->index != nullptr)
            pgz::index_member_at(p->index, p->stream.base);
        (void)send(p, header, kHeaderSize);
    }
    // Every block but the last is full, so the input before this one is a
    // whole number of blocks.
    if (p->status == EK_OK && p->index != nullptr)
        pgz::index_block(p->index, static_cast<uint64_t>(p->total_out),
                         pgz::released(p->engine) * pgz::settings(p->engine).block_size, block.dict,
                         block.crc, block.in_len);
    (void)send(p, block.out, block.out_len);
    pgz::release(p->engine);
    return true;
}

// Turns a zlib failure that a worker met into the stream's failure.
void take_worker_failure(ek_stream_pgz *p) {
    const int32_t zresult = pgz::failure(p->engine);
    if (p->status == EK_OK && zresult != Z_OK) {
        p->error = zresult;
        p->status = EK_DATA_ERROR;
    }
}

}  // namespace

extern "C" {

const ek_stream_vtbl ek_stream_pgz_vtbl = {
    ek_stream_pgz_open,   ek_stream_pgz_is_open,        ek_stream_pgz_read,
    ek_stream_pgz_write,  ek_stream_pgz_tell,           ek_stream_pgz_seek,
    ek_stream_pgz_close,  ek_stream_pgz_error,          ek_stream_pgz_create,
    ek_stream_pgz_delete, ek_stream_pgz_get_prop_int64, ek_stream_pgz_set_prop_int64,
};

int32_t ek_stream_pgz_open(ek_stream *stream, const char * /*path*/, int32_t mode) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_pgz *p = as_pgz(stream);
    if (p->opened != 0 || mode != EK_OPEN_MODE_WRITE)
        return EK_OPEN_ERROR;
    p->total_in = 0;
    p->total_out = 0;
    p->status = EK_OK;
    p->error = Z_OK;
    const pgz::Settings settings{p->level, p->threads, static_cast<size_t>(p->block_size)};
    int32_t zlib_error = Z_OK;
    if (p->index_target != nullptr &&
        pgz::index_start(static_cast<uint64_t>(p->index_spacing), &p->index) != EK_OK)
        return EK_MEM_ERROR;
    const int32_t result = pgz::start(settings, &p->engine, &zlib_error);
    if (result != EK_OK) {
        p->error = zlib_error;
        pgz::index_free(p->index);
        p->index = nullptr;
        return result;
    }
    p->opened = 1;
    return EK_OK;
}

int32_t ek_stream_pgz_is_open(ek_stream *stream) {
    return stream != nullptr && as_pgz(stream)->opened == 1 ? EK_OK : EK_OPEN_ERROR;
}

int32_t ek_stream_pgz_read(ek_stream * /*stream*/, void * /*buffer*/, int32_t /*size*/) {
    return EK_OPEN_ERROR;
}

int32_t ek_stream_pgz_write(ek_stream *stream, const void *buffer, int32_t size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    ek_stream_pgz *p = as_pgz(stream);
    if (p->opened == 0)
        return EK_OPEN_ERROR;
    take_worker_failure(p);
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    size_t left = static_cast<size_t>(size);
    while (p->status == EK_OK && left > 0) {
        // A full block is submitted only when more input follows it: the
        // last block is the one close finds, finished rather than flushed.
        if (pgz::block_full(p->engine)) {
            pgz::submit(p->engine, false);
            while (!pgz::can_begin(p->engine))
                (void)hand_over(p, true);
            pgz::begin(p->engine);
        }
        const size_t n = pgz::fill(p->engine, bytes, left);
        bytes += n;
        left -= n;
        p->total_in += static_cast<int64_t>(n);
    }
    while (hand_over(p, false)) {
    }
    return p->status == EK_OK ? size : p->status;
}

int64_t ek_stream_pgz_tell(ek_stream * /*stream*/) {
    return EK_TELL_ERROR;
}

int32_t ek_stream_pgz_seek(ek_stream * /*stream*/, int64_t /*offset*/, int32_t /*origin*/) {
    return EK_SEEK_ERROR;
}

int32_t ek_stream_pgz_close(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_pgz *p = as_pgz(stream);
    if (p->opened != 0) {
        take_worker_failure(p);
        if (p->status == EK_OK) {
            pgz::submit(p->engine, true);
            while (hand_over(p, true)) {
            }
            uint8_t trailer[kTrailerSize];
            put_le32(trailer, pgz::crc(p->engine));
            put_le32(trailer + 4, static_cast<uint32_t>(p->total_in));
            (void)send(p, trailer, kTrailerSize);
        }
        if (p->status == EK_OK && p->index != nullptr) {
            const int32_t written = pgz::index_finish(p->index, static_cast<uint64_t>(p->total_in),
                                                      static_cast<uint64_t>(p->total_out),
                                                      p->stream.base, p->index_target);
            if (written != EK_OK)
                p->status = written;
        }
        pgz::index_free(p->index);
        p->index = nullptr;
        pgz::stop(p->engine);
        p->engine = nullptr;
        p->opened = 0;
    }
    return p->status == EK_OK ? EK_OK : EK_CLOSE_ERROR;
}

int32_t ek_stream_pgz_error(ek_stream *stream) {
    return stream != nullptr ? as_pgz(stream)->error : EK_PARAM_ERROR;
}

int32_t ek_stream_pgz_get_prop_int64(ek_stream *stream, int32_t property, int64_t *value) {
    if (stream == nullptr || value == nullptr)
        return EK_PARAM_ERROR;
    const ek_stream_pgz *p = as_pgz(stream);
    switch (property) {
        case EK_STREAM_PROP_TOTAL_IN:
            *value = p->total_in;
            return EK_OK;
        case EK_STREAM_PROP_TOTAL_OUT:
            *value = p->total_out;
            return EK_OK;
        case EK_STREAM_PROP_THREADS:
            *value = p->threads;
            return EK_OK;
        case EK_STREAM_PROP_BLOCK_SIZE:
            *value = p->block_size;
            return EK_OK;
        case EK_STREAM_PROP_INDEX_SPACING:
            *value = p->index_spacing;
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

int32_t ek_stream_pgz_set_prop_int64(ek_stream *stream, int32_t property, int64_t value) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_pgz *p = as_pgz(stream);
    switch (property) {
        case EK_STREAM_PROP_COMPRESS_LEVEL:
            if (value < -1 || value > 9)
                return EK_PARAM_ERROR;
            p->level = value == -1 ? kDefaultLevel : static_cast<int32_t>(value);
            return EK_OK;
        case EK_STREAM_PROP_THREADS:
            if (value < 1 || value > EK_STREAM_PGZ_MAX_THREADS)
                return EK_PARAM_ERROR;
            p->threads = static_cast<int32_t>(value);
            return EK_OK;
        case EK_STREAM_PROP_BLOCK_SIZE:
            if (value < EK_STREAM_PGZ_MIN_BLOCK || value > EK_STREAM_PGZ_MAX_BLOCK)
                return EK_PARAM_ERROR;
            p->block_size = static_cast<int32_t>(value);
            return EK_OK;
        case EK_STREAM_PROP_INDEX_SPACING:
            if (value < static_cast<int64_t>(ek::gzindex::kMinSpacing) ||
                value > static_cast<int64_t>(ek::gzindex::kMaxSpacing))
                return EK_PARAM_ERROR;
            p->index_spacing = value;
            return EK_OK;
        default:
            return EK_EXIST_ERROR;
    }
}

ek_stream *ek_stream_pgz_create(ek_stream **handle) {
    return ek::create_stream<ek_stream_pgz>(handle, &ek_stream_pgz_vtbl, [](ek_stream_pgz &p) {
        p.level = kDefaultLevel;
        p.threads = online_cpus();
        p.block_size = EK_STREAM_PGZ_DEFAULT_BLOCK;
        p.index_spacing = static_cast<int64_t>(ek::gzindex::kDefaultSpacing);
    });
}

// A stream left open has its workers stopped and joined; nothing more goes
// to the base.
void ek_stream_pgz_delete(ek_stream **handle) {
    ek::delete_record<ek_stream_pgz>(handle, [](ek_stream_pgz &p) {
        pgz::stop(p.engine);
        pgz::index_free(p.index);
    });
}

int32_t ek_stream_pgz_set_index_target(ek_stream *stream, ek_stream *index) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_pgz *p = as_pgz(stream);
    if (p->opened != 0)
        return EK_OPEN_ERROR;
    p->index_target = index;
    return EK_OK;
}

const ek_stream_vtbl *ek_stream_pgz_get_interface(void) {
    return &ek_stream_pgz_vtbl;
}

}  // extern "C"
