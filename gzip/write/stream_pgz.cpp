// The parallel gzip writer's stream functions: settings, the gzip headers and
// trailers of its one member, its independent members or its BGZF members,
// and the hand-over of finished blocks to the base, all on the caller's
// thread. The blocks themselves are cut, compressed and returned in order by
// the engine (stream_pgz_engine.h).

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ek/ek_pgz_compressor.h"
#include "ek/ek_stream_pgz.h"
#include "index/bgzf_format.h"
#include "index/gzindex_gzi.h"
#include "index/gzindex_model.h"
#include "record.h"
#include "stream_pgz_engine.h"
#include "stream_pgz_index.h"

// The members written so far after the first, for the .gzi index.
struct ek_pgz_gzi {
    ek::gzindex::GziEntry *entries = nullptr;
    size_t count = 0;
    size_t cap = 0;
    bool lost = false;  // memory ran out
};

namespace {

namespace pgz = ek::pgz;
using GziList = ek_pgz_gzi;

constexpr int32_t kDefaultLevel = -1;  // the table's own default
constexpr size_t kHeaderSize = 10;
constexpr size_t kTrailerSize = 8;
constexpr uint8_t kOsUnix = 3;
// The header's flag byte, MTIME field and FNAME flag (RFC 1952).
constexpr size_t kFlagsAt = 3;
constexpr size_t kMtimeAt = 4;
constexpr uint8_t kFlagName = 0x08;

// BGZF members (index/bgzf_format.h).
using ek::gzindex::kBgzfBsizeAt;
using ek::gzindex::kBgzfEnd;
using ek::gzindex::kBgzfHeader;
using ek::gzindex::kBgzfHeaderSize;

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
    const uint8_t xfl = level >= 9 ? 2 : level < 2 ? 4 : 0;
    const uint8_t bytes[kHeaderSize] = {0x1f, 0x8b, Z_DEFLATED, 0, 0, 0, 0, 0, xfl, kOsUnix};
    std::memcpy(header, bytes, kHeaderSize);
}

void put_le16(uint8_t *at, size_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_le32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The header of a BGZF member of member_size bytes (at most 64 KiB).
void make_bgzf_header(size_t member_size, uint8_t (&header)[kBgzfHeaderSize]) {
    std::memcpy(header, kBgzfHeader, kBgzfHeaderSize);
    put_le16(header + kBgzfBsizeAt, member_size - 1);
}

// Remembers a member start for the .gzi index; when memory runs out the
// index is lost, and close says so.
void gzi_add(GziList *list, uint64_t in, uint64_t out) {
    if (list == nullptr || list->lost)
        return;
    if (list->count == list->cap) {
        const size_t cap = list->cap == 0 ? 64 : 2 * list->cap;
        auto *entries = static_cast<ek::gzindex::GziEntry *>(
            std::realloc(list->entries, cap * sizeof(ek::gzindex::GziEntry)));
        if (entries == nullptr) {
            list->lost = true;
            return;
        }
        list->entries = entries;
        list->cap = cap;
    }
    list->entries[list->count++] = ek::gzindex::GziEntry{in, out};
}

void gzi_free(GziList *list) {
    if (list == nullptr)
        return;
    std::free(list->entries);
    std::free(list);
}

// Where the base is about to receive the first member: the offset it tells,
// 0 when it cannot tell.
uint64_t base_offset(ek_stream *base) {
    const int64_t told = base != nullptr ? ek_stream_tell(base) : -1;
    return told > 0 ? static_cast<uint64_t>(told) : 0;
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

// Sends a member's header: zlib's, or for BGZF one that tells the size of
// a member of deflate_len bytes of deflate data.
// The first member's header also carries the name and time set, with the
// name's terminating zero.
void send_header(ek_stream_pgz *p, size_t deflate_len, bool first) {
    const pgz::Settings &settings = pgz::settings(p->engine);
    if (settings.members == EK_PGZ_BGZF) {
        uint8_t header[kBgzfHeaderSize];
        make_bgzf_header(kBgzfHeaderSize + deflate_len + kTrailerSize, header);
        (void)send(p, header, kBgzfHeaderSize);
        return;
    }
    uint8_t header[kHeaderSize];
    make_header(settings.level, header);
    const bool named = first && p->name != nullptr;
    if (first) {
        put_le32(header + kMtimeAt, p->mtime);
        if (named)
            header[kFlagsAt] = kFlagName;
    }
    if (send(p, header, kHeaderSize) && named) {
        const auto *name = reinterpret_cast<const uint8_t *>(p->name);
        (void)send(p, name, std::strlen(p->name) + 1);
    }
}

void send_trailer(ek_stream_pgz *p, uint32_t crc, uint64_t size) {
    uint8_t trailer[kTrailerSize];
    put_le32(trailer, crc);
    put_le32(trailer + 4, static_cast<uint32_t>(size));
    (void)send(p, trailer, kTrailerSize);
}

// Takes the oldest finished block from the engine and sends it: in
// one-member mode after the header before block 0, in the other modes as a
// member of its own. A block the deflater failed on spoils the stream; once
// it is spoiled, blocks are only given back. False when no block was ready.
[[nodiscard]] bool hand_over(ek_stream_pgz *p, bool wait) {
    pgz::Finished block{};
    if (!pgz::oldest(p->engine, wait, &block))
        return false;
    if (p->status == EK_OK && block.error != 0) {
        p->error = block.error;
        p->status = EK_DATA_ERROR;
    }
    const pgz::Settings &settings = pgz::settings(p->engine);
    const uint64_t number = pgz::released(p->engine);
    // Every block but the last is full, so the input before this one is a
    // whole number of blocks.
    const uint64_t out = number * settings.block_size;
    const bool one_member = settings.members == EK_PGZ_ONE_MEMBER;
    if (p->status == EK_OK && number == 0 && p->index != nullptr)
        pgz::index_member_at(p->index, p->stream.base);
    if (p->status == EK_OK && number == 0)
        p->start = base_offset(p->stream.base);
    // BGZF's only empty member is the end-of-file marker close sends: empty
    // input has nothing before it, and its index point is the marker's.
    const bool skip = settings.members == EK_PGZ_BGZF && block.in_len == 0;
    if (p->status == EK_OK && (number == 0 || !one_member) && !skip) {
        if (number > 0)
            gzi_add(p->gzi, p->start + static_cast<uint64_t>(p->total_out), out);
        send_header(p, block.out_len, number == 0);
    }
    // The block's deflate data comes next; for a skipped block, the marker's
    // after its header.
    const uint64_t data_at = static_cast<uint64_t>(p->total_out) + (skip ? kBgzfHeaderSize : 0);
    if (p->status == EK_OK && p->index != nullptr)
        pgz::index_block(p->index, data_at, out, number == 0 || !one_member, block.dict, block.crc,
                         block.in_len);
    if (!skip) {
        (void)send(p, block.out, block.out_len);
        if (!one_member && p->status == EK_OK)
            send_trailer(p, block.crc, block.in_len);
    }
    pgz::release(p->engine);
    return true;
}

// The settings of the next open, checked against each other: EK_OK or
// EK_PARAM_ERROR.
int32_t settings_for_open(const ek_stream_pgz *p, pgz::Settings *settings) {
    const ek_pgz_compressor *table = p->compressor;
    const int32_t level = p->level == -1 ? table->default_level : p->level;
    if (level < table->min_level || level > table->max_level)
        return EK_PARAM_ERROR;
    if (p->members == EK_PGZ_ONE_MEMBER &&
        ((table->caps & EK_PGZ_CAP_CONTINUE) == 0 || p->gzi_target != nullptr))
        return EK_PARAM_ERROR;
    const size_t block_size =
        p->members == EK_PGZ_BGZF ? EK_STREAM_PGZ_BGZF_BLOCK : static_cast<size_t>(p->block_size);
    *settings = pgz::Settings{table, level, p->threads, block_size, p->members};
    return EK_OK;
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
    pgz::Settings settings{};
    const int32_t checked = settings_for_open(p, &settings);
    if (checked != EK_OK)
        return checked;
    if (p->index_target != nullptr &&
        pgz::index_start(static_cast<uint64_t>(p->index_spacing), &p->index) != EK_OK)
        return EK_MEM_ERROR;
    if (p->gzi_target != nullptr) {
        void *memory = std::calloc(1, sizeof(GziList));
        if (memory == nullptr) {
            pgz::index_free(p->index);
            p->index = nullptr;
            return EK_MEM_ERROR;
        }
        p->gzi = new (memory) GziList;
    }
    p->start = 0;
    const int32_t result = pgz::start(settings, &p->engine);
    if (result != EK_OK) {
        pgz::index_free(p->index);
        p->index = nullptr;
        gzi_free(p->gzi);
        p->gzi = nullptr;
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
            const int members = pgz::settings(p->engine).members;
            if (members == EK_PGZ_ONE_MEMBER)
                send_trailer(p, pgz::crc(p->engine), static_cast<uint64_t>(p->total_in));
            if (members == EK_PGZ_BGZF)
                (void)send(p, kBgzfEnd, sizeof kBgzfEnd);
        }
        if (p->status == EK_OK && p->index != nullptr) {
            const int32_t written = pgz::index_finish(p->index, static_cast<uint64_t>(p->total_in),
                                                      static_cast<uint64_t>(p->total_out),
                                                      p->stream.base, p->index_target);
            if (written != EK_OK)
                p->status = written;
        }
        if (p->status == EK_OK && p->gzi != nullptr) {
            const int32_t written =
                p->gzi->lost
                    ? EK_MEM_ERROR
                    : ek::gzindex::write_gzi_file(p->gzi->entries, p->gzi->count, p->gzi_target);
            if (written != EK_OK)
                p->status = written;
        }
        pgz::index_free(p->index);
        p->index = nullptr;
        gzi_free(p->gzi);
        p->gzi = nullptr;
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
        case EK_STREAM_PROP_MEMBERS:
            *value = p->members;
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
            if (value != -1 &&
                (value < p->compressor->min_level || value > p->compressor->max_level))
                return EK_PARAM_ERROR;
            p->level = static_cast<int32_t>(value);
            return EK_OK;
        case EK_STREAM_PROP_MEMBERS:
            if (value != EK_PGZ_ONE_MEMBER && value != EK_PGZ_INDEPENDENT && value != EK_PGZ_BGZF)
                return EK_PARAM_ERROR;
            p->members = static_cast<int32_t>(value);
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
        p.compressor = ek_pgz_compressor_zlib();
        p.members = EK_PGZ_ONE_MEMBER;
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
        gzi_free(p.gzi);
        std::free(p.name);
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

int32_t ek_stream_pgz_set_gzi_target(ek_stream *stream, ek_stream *gzi) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_pgz *p = as_pgz(stream);
    if (p->opened != 0)
        return EK_OPEN_ERROR;
    p->gzi_target = gzi;
    return EK_OK;
}

int32_t ek_stream_pgz_set_name_time(ek_stream *stream, const char *name, int64_t mtime) {
    if (stream == nullptr || mtime < 0 || mtime > static_cast<int64_t>(UINT32_MAX))
        return EK_PARAM_ERROR;
    ek_stream_pgz *p = as_pgz(stream);
    if (p->opened != 0)
        return EK_OPEN_ERROR;
    char *copy = nullptr;
    if (name != nullptr && name[0] != '\0') {
        const size_t size = std::strlen(name) + 1;
        copy = static_cast<char *>(std::malloc(size));
        if (copy == nullptr)
            return EK_MEM_ERROR;
        std::memcpy(copy, name, size);
    }
    std::free(p->name);
    p->name = copy;
    p->mtime = static_cast<uint32_t>(mtime);
    return EK_OK;
}

int32_t ek_stream_pgz_set_compressor(ek_stream *stream, const ek_pgz_compressor *compressor) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    if (compressor == nullptr)
        compressor = ek_pgz_compressor_zlib();
    if (compressor->create == nullptr || compressor->destroy == nullptr ||
        compressor->bound == nullptr || compressor->compress == nullptr ||
        compressor->min_level > compressor->max_level)
        return EK_PARAM_ERROR;
    ek_stream_pgz *p = as_pgz(stream);
    if (p->opened != 0)
        return EK_OPEN_ERROR;
    p->compressor = compressor;
    return EK_OK;
}

const ek_stream_vtbl *ek_stream_pgz_get_interface(void) {
    return &ek_stream_pgz_vtbl;
}

}  // extern "C"
