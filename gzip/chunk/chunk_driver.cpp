// The one-thread driver: find the starts, decode every chunk as a worker
// would, then check and join them in order.

#include "chunk_driver.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "chunk_boundary.h"
#include "chunk_inflate.h"
#include "holder.h"

namespace ek::chunk {

namespace {

constexpr size_t kFastStep = size_t{1} << 18;  // zlib's output is given this much room at a time

uint64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// One chunk's decoding: symbols from its start until its window is known,
// then bytes from zlib, until its stop or the final block's end.
struct Piece {
    uint64_t start_bit;
    uint64_t stop_bit;
    uint16_t *symbols;
    size_t symbol_count;
    uint8_t *bytes;
    size_t byte_count;
    ChunkedStatus status;
    bool last;  // the final block ended in it
    uint64_t end_bit;
};

void release(Piece *p) {
    std::free(p->symbols);
    std::free(p->bytes);
    p->symbols = nullptr;
    p->bytes = nullptr;
    p->symbol_count = 0;
    p->byte_count = 0;
}

ChunkedStatus status_of(InflateStatus s) {
    switch (s) {
        case InflateStatus::kEnd:
        case InflateStatus::kStopped:
            return ChunkedStatus::kOk;
        case InflateStatus::kNeedInput:
            return ChunkedStatus::kNeedInput;
        case InflateStatus::kNoMemory:
            return ChunkedStatus::kNoMemory;
        case InflateStatus::kCorrupt:
            break;
    }
    return ChunkedStatus::kCorrupt;
}

void end_zlib(z_stream *z) {
    inflateEnd(z);
}

// zlib from from_bit, dictionary given, to the first block boundary at or
// after p->stop_bit or the final block's end.
ChunkedStatus decode_fast(const uint8_t *in, size_t len, uint64_t from_bit, const uint8_t *dict,
                          Piece *p) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return ChunkedStatus::kNoMemory;
    Holder<z_stream, end_zlib> hold(&z);
    if (inflateSetDictionary(&z, dict, static_cast<uInt>(kWindowSize)) != Z_OK)
        return ChunkedStatus::kNoMemory;
    size_t byte = static_cast<size_t>(from_bit / 8);
    const unsigned shift = static_cast<unsigned>(from_bit % 8);
    if (shift != 0) {
        inflatePrime(&z, static_cast<int>(8 - shift), in[byte] >> shift);
        ++byte;
    }
    z.next_in = const_cast<Bytef *>(in + byte);
    size_t cap = 0;
    for (;;) {
        if (z.avail_in == 0) {
            const size_t left = len - static_cast<size_t>(z.next_in - in);
            z.avail_in = static_cast<uInt>(left > UINT_MAX ? UINT_MAX : left);
        }
        if (cap - p->byte_count < kFastStep) {
            void *grown = std::realloc(p->bytes, cap + kFastStep * 4);
            if (grown == nullptr)
                return ChunkedStatus::kNoMemory;
            p->bytes = static_cast<uint8_t *>(grown);
            cap += kFastStep * 4;
        }
        z.next_out = p->bytes + p->byte_count;
        z.avail_out = static_cast<uInt>(kFastStep);
        const uInt had_in = z.avail_in;
        const int ret = inflate(&z, Z_BLOCK);
        p->byte_count += kFastStep - z.avail_out;
        const uint64_t at = uint64_t(z.next_in - in) * 8 - (unsigned(z.data_type) & 7u);
        if (ret == Z_STREAM_END) {
            p->last = true;
            p->end_bit = at;
            return ChunkedStatus::kOk;
        }
        if (ret == Z_MEM_ERROR)
            return ChunkedStatus::kNoMemory;
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            return ChunkedStatus::kCorrupt;
        if ((z.data_type & 128) != 0 && at >= p->stop_bit) {
            p->end_bit = at;
            return ChunkedStatus::kOk;
        }
        if (ret == Z_BUF_ERROR && had_in == 0)
            return ChunkedStatus::kNeedInput;
    }
}

// Decodes p from p->start_bit, as a worker would without the data before.
void decode_piece(const uint8_t *in, size_t len, Inflater *inf, Piece *p, ChunkedStats *stats) {
    InflateLimits limits;
    limits.stop_bit = p->stop_bit;
    limits.stop_when_known = true;
    uint64_t t0 = now_ns();
    const InflateResult r = inflate_symbols(inf, in, len, p->start_bit, limits);
    stats->placeholder_ns += now_ns() - t0;
    stats->placeholder_symbols += r.produced;
    p->symbols = static_cast<uint16_t *>(std::malloc((r.produced + 1) * sizeof(uint16_t)));
    if (p->symbols == nullptr) {
        p->status = ChunkedStatus::kNoMemory;
        return;
    }
    if (r.produced > 0)
        std::memcpy(p->symbols, inflater_symbols(inf), r.produced * sizeof(uint16_t));
    p->symbol_count = r.produced;
    p->status = status_of(r.status);
    p->end_bit = r.next_bit;
    p->last = r.status == InflateStatus::kEnd;
    if (r.status != InflateStatus::kStopped || r.next_bit >= p->stop_bit)
        return;
    // The window is known: its last kWindowSize symbols are bytes.
    uint8_t *dict = static_cast<uint8_t *>(std::malloc(kWindowSize));
    if (dict == nullptr) {
        p->status = ChunkedStatus::kNoMemory;
        return;
    }
    const uint16_t *tail = p->symbols + p->symbol_count - kWindowSize;
    for (size_t i = 0; i < kWindowSize; ++i)
        dict[i] = static_cast<uint8_t>(tail[i]);
    t0 = now_ns();
    p->status = decode_fast(in, len, r.next_bit, dict, p);
    stats->fast_ns += now_ns() - t0;
    stats->fast_bytes += p->byte_count;
    std::free(dict);
}

bool grow(ChunkedResult *result, size_t *cap, size_t more) {
    if (*cap - result->size >= more)
        return true;
    size_t want = *cap == 0 ? more : *cap;
    while (want - result->size < more)
        want *= 2;
    void *grown = std::realloc(result->data, want);
    if (grown == nullptr)
        return false;
    result->data = static_cast<uint8_t *>(grown);
    *cap = want;
    return true;
}

}  // namespace

ChunkedResult decode_chunked(const uint8_t *in, size_t len, size_t chunk_size) {
    ChunkedResult result;
    ChunkedStats &stats = result.stats;
    if (chunk_size == 0)
        chunk_size = 1;
    Holder<Inflater, inflater_delete> inf(inflater_create());
    const size_t ranges = len / chunk_size + 1;
    Piece *pieces = static_cast<Piece *>(std::calloc(ranges, sizeof(Piece)));
    if (!inf || pieces == nullptr) {
        std::free(pieces);
        result.status = ChunkedStatus::kNoMemory;
        return result;
    }

    // The starts, as each worker would find its own.
    size_t count = 1;
    uint64_t t0 = now_ns();
    for (size_t r = 1; r < ranges; ++r) {
        const uint64_t from = uint64_t{r} * chunk_size * 8;
        const uint64_t to = from + uint64_t{chunk_size} * 8;
        const uint64_t found = find_block_start(in, len, from, to, inf.get());
        stats.searched_bits += (found == UINT64_MAX ? to : found) - from;
        if (found == UINT64_MAX)
            ++stats.no_start;
        else
            pieces[count++].start_bit = found;
    }
    stats.find_ns = now_ns() - t0;
    stats.chunks = count;
    for (size_t i = 0; i < count; ++i)
        pieces[i].stop_bit = i + 1 < count ? pieces[i + 1].start_bit : UINT64_MAX;

    // Every chunk decoded from its start, with an unknown window.
    for (size_t i = 0; i < count; ++i)
        decode_piece(in, len, inf.get(), &pieces[i], &stats);

    // In order: check each start against the true end of the chunk before,
    // then resolve the markers with the output so far.
    size_t cap = 0;
    uint64_t end = 0;
    result.status = ChunkedStatus::kNeedInput;
    for (size_t i = 0; i < count; ++i) {
        Piece *p = &pieces[i];
        if (!same_block_start(in, len, p->start_bit, end)) {
            ++stats.false_starts;
            release(p);
            p->start_bit = end;
            decode_piece(in, len, inf.get(), p, &stats);
        }
        if (p->status != ChunkedStatus::kOk) {
            result.status = p->status;
            break;
        }
        if (!grow(&result, &cap, p->symbol_count + p->byte_count + 1)) {
            result.status = ChunkedStatus::kNoMemory;
            break;
        }
        t0 = now_ns();
        const bool resolved = resolve_markers(p->symbols, p->symbol_count, result.data, result.size,
                                              result.data + result.size);
        stats.resolve_ns += now_ns() - t0;
        if (!resolved) {
            result.status = ChunkedStatus::kCorrupt;
            break;
        }
        result.size += p->symbol_count;
        if (p->byte_count > 0)
            std::memcpy(result.data + result.size, p->bytes, p->byte_count);
        result.size += p->byte_count;
        end = p->end_bit;
        if (p->last) {
            result.status = ChunkedStatus::kOk;
            result.end_bit = end;
            break;
        }
    }
    for (size_t i = 0; i < count; ++i)
        release(&pieces[i]);
    std::free(pieces);
    return result;
}

}  // namespace ek::chunk
