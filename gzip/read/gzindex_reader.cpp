// The decoder of the seekable gzip reader: deflate data through zlib's raw
// inflate, checkpoints recorded while the index is being extended and
// checked where it is known, restarts at a point, and the reader's calls.
// The compressed input and the members' headers and trailers are in
// gzindex_reader_member.cpp.

#include "gzindex_reader.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "gzindex_reader_internal.h"
#include "gzindex_span.h"

namespace ek::gzindex {

using namespace detail;

namespace {

constexpr uint32_t kDiscardSize = 32 * 1024;
constexpr uint64_t kMaxCall = 1u << 30;  // zlib counts in 32 bits
constexpr uint64_t kToEnd = UINT64_MAX;

// Ends the current span at pos: its bytes join the member's CRC.
void fold_span(Reader *r) {
    r->member_crc = static_cast<uint32_t>(crc32_combine64(
        r->member_crc, member_part_crc(r), static_cast<z_off64_t>(r->pos - member_part_from(r))));
    r->span_from = r->pos;
    r->span_crc = 0;
}

// The span of the last point ends at pos: its CRC goes into the index.
void close_last_span(Reader *r) {
    if (r->index.count() == 0 || !r->span_whole)
        return;
    Point &last = r->index.point(r->point);
    last.span_crc = r->span_crc;
    last.flags |= kSpanCrcKnown;
}

}  // namespace

int32_t detail::cross(Reader *r) {
    const Point &current = r->index.point(r->point);
    if (r->span_whole && (current.flags & kSpanCrcKnown) != 0 && current.span_crc != r->span_crc)
        return EK_DATA_ERROR;
    fold_span(r);
    r->point++;
    r->span_whole = true;
    return EK_OK;
}

int32_t detail::add_point(Reader *r, const Point &p, const uint8_t *window) {
    close_last_span(r);
    fold_span(r);
    if (r->index.count() > 0 && r->index.point(r->index.count() - 1).out == p.out) {
        r->index.replace_last(p);
    } else if (!r->index.add_point(p, window)) {
        return EK_MEM_ERROR;
    }
    r->point = r->index.count() - 1;
    r->span_whole = true;
    return EK_OK;
}

int32_t detail::end_of_data(Reader *r) {
    r->phase = GzPhase::kEnd;
    if (extending(r)) {
        close_last_span(r);
        index_finish(r->index, r->pos, r->span_crc, r->span_whole);
        // A point at the very end (empty members after the last bytes)
        // starts no span: the span before it ends the data.
        if (r->index.count() > 1 && r->index.point(r->index.count() - 1).out == r->pos) {
            r->index.drop_last();
            r->point = r->index.count() - 1;
        }
        return kDataEnded;
    }
    if (r->pos != r->index.uncompressed_size || r->point + 1 != r->index.count())
        return EK_DATA_ERROR;
    const Point &last = r->index.point(r->point);
    if (r->span_whole && (last.flags & kSpanCrcKnown) != 0 && last.span_crc != r->span_crc)
        return EK_DATA_ERROR;
    return kDataEnded;
}

namespace {

// At a block boundary past the spacing: a point with the window zlib holds.
[[nodiscard]] int32_t add_boundary_point(Reader *r) {
    uInt window_len = kWindowSize;
    if (inflateGetDictionary(&r->zs, r->window, &window_len) != Z_OK)
        return EK_DATA_ERROR;
    Point p;
    p.bits = static_cast<uint8_t>(r->zs.data_type & 7);
    p.in = compressed_at(r) - (p.bits != 0 ? 1 : 0);
    p.out = r->pos;
    p.window_raw = window_len;
    return add_point(r, p, r->window);
}

// At the end of a span that ends its member: the deflate data must end here,
// with no byte more. 0 (the member's end may take more calls), or a
// negative status.
[[nodiscard]] int64_t finish_data(Reader *r) {
    if (r->zs.avail_in == 0) {
        const int32_t got = refill(r);
        if (got <= 0)
            return got < 0 ? got : EK_BUF_ERROR;
    }
    uint8_t scratch[64];
    const uInt in_before = r->zs.avail_in;
    r->zs.next_out = scratch;
    r->zs.avail_out = sizeof scratch;
    const int result = inflate(&r->zs, Z_NO_FLUSH);
    r->total_in += in_before - r->zs.avail_in;
    if (r->zs.avail_out != sizeof scratch)
        return EK_DATA_ERROR;  // the data goes on past where the index ends it
    if (result == Z_STREAM_END) {
        r->phase = GzPhase::kTrailer;
        return 0;
    }
    if ((result == Z_OK || result == Z_BUF_ERROR) && r->zs.avail_in != in_before)
        return 0;
    if (result == Z_OK || result == Z_BUF_ERROR)
        return r->zs.avail_in > 0 ? EK_DATA_ERROR : 0;
    r->zerror = result;
    return result == Z_MEM_ERROR ? EK_MEM_ERROR : EK_DATA_ERROR;
}

// One inflate call inside a member's data, into at most `room` bytes at
// `dest`: the bytes made, or a negative status.
[[nodiscard]] int64_t inflate_some(Reader *r, uint8_t *dest, uint64_t room) {
    bool want_boundary = false;
    if (extending(r)) {
        const uint64_t due = r->index.point(r->point).out + r->index.spacing;
        if (r->pos >= due) {
            want_boundary = true;
        } else {
            room = std::min(room, due - r->pos);
        }
    } else {
        // The index says where this span ends: at the next point, or at the
        // end of the data. A member that goes on past the end of its last
        // span, or data past the end, does not fit the file.
        const bool last = r->point + 1 >= r->index.count();
        const Point *next = last ? nullptr : &r->index.point(r->point + 1);
        const uint64_t end = last ? r->index.uncompressed_size : next->out;
        if (r->pos > end)
            return EK_DATA_ERROR;
        if (r->pos == end) {
            if (!last && (next->flags & kMemberStart) == 0) {
                const int32_t status = cross(r);
                return status < 0 ? status : 0;
            }
            return finish_data(r);
        }
        room = std::min(room, end - r->pos);
    }
    if (r->zs.avail_in == 0) {
        const int32_t got = refill(r);
        if (got <= 0)
            return got < 0 ? got : EK_BUF_ERROR;
    }
    const auto out_room = static_cast<uInt>(std::min(room, kMaxCall));
    const uInt in_before = r->zs.avail_in;
    r->zs.next_out = dest;
    r->zs.avail_out = out_room;
    const int result = inflate(&r->zs, want_boundary ? Z_BLOCK : Z_NO_FLUSH);
    const uInt used = in_before - r->zs.avail_in;
    const uInt made = out_room - r->zs.avail_out;
    r->total_in += used;
    r->span_crc = static_cast<uint32_t>(crc32_z(r->span_crc, dest, made));
    r->pos += made;
    if (result == Z_STREAM_END) {
        r->phase = GzPhase::kTrailer;
        return made;
    }
    if (result == Z_OK || result == Z_BUF_ERROR) {
        if (want_boundary && (r->zs.data_type & 0xC0) == 0x80) {
            const int32_t status = add_boundary_point(r);
            return status < 0 ? status : made;
        }
        if (used == 0 && made == 0 && r->zs.avail_in > 0)
            return EK_DATA_ERROR;  // no progress with input and room: never for good data
        return made;
    }
    // The bytes zlib made before it failed go out (pos counts them): the
    // failure then comes at the same offset whatever the read sizes, the
    // chunked read's too. zlib fails again at the next call.
    if (made > 0 && result == Z_DATA_ERROR)
        return made;
    r->zerror = result;
    return result == Z_MEM_ERROR ? EK_MEM_ERROR : EK_DATA_ERROR;
}

// Restarts decoding at the last point at or before target (at the start of
// the file while the index is empty), then skips to target.
[[nodiscard]] int32_t restart(Reader *r, uint64_t target);

// Decodes and discards up to target; kToEnd goes to the end of the data.
[[nodiscard]] int32_t skip(Reader *r, uint64_t target) {
    while (r->pos < target) {
        const int64_t got =
            reader_decode(r, r->discard, std::min<uint64_t>(target - r->pos, kDiscardSize));
        if (got < 0)
            return static_cast<int32_t>(got);
        if (got == 0)
            return target == kToEnd ? EK_OK : EK_SEEK_ERROR;
    }
    return EK_OK;
}

int32_t restart(Reader *r, uint64_t target) {
    // The member's running CRC, kept when asked and the restart lands on
    // the point its last fold ended at.
    const bool keep = r->keep_member && r->index.count() > 0;
    r->keep_member = false;
    const bool whole = r->member_whole;
    const uint64_t member_out = r->member_out;
    const uint32_t member_crc = r->member_crc;
    const uint64_t folded_at = r->span_from;
    r->failure = 0;
    r->resync = false;
    r->span_crc = 0;
    r->span_whole = true;
    r->member_crc = 0;
    if (r->index.count() == 0) {
        if (move_to(r, 0) != EK_OK)
            return fail(r, EK_SEEK_ERROR);
        r->phase = GzPhase::kHeader;
        r->pos = 0;
        r->members = 0;
        r->point = 0;
        r->span_from = 0;
        r->member_out = 0;
        r->member_whole = false;
        return skip(r, target);
    }
    const size_t k = r->index.find(target);
    const Point &p = r->index.point(k);
    if (move_to(r, p.in) != EK_OK)
        return fail(r, EK_SEEK_ERROR);
    const int32_t window_len = expand_window(r->index, k, r->window);
    if (window_len < 0)
        return fail(r, window_len);
    int32_t first = 0;
    if (p.bits != 0) {
        first = next_byte(r);
        if (first < 0)
            return fail(r, first);
    }
    if (!prime_inflate(r->zs, p.bits, static_cast<uint8_t>(first), r->window,
                       static_cast<size_t>(window_len)))
        return fail(r, EK_DATA_ERROR);
    r->phase = GzPhase::kData;
    r->pos = p.out;
    r->members = 1;
    r->point = k;
    r->span_from = p.out;
    const bool member_start = (p.flags & kMemberStart) != 0;
    r->member_out = member_start ? p.out : 0;
    r->member_whole = member_start;
    if (keep && p.out == folded_at && !member_start) {
        r->member_out = member_out;
        r->member_whole = whole;
        r->member_crc = member_crc;
    }
    return skip(r, target);
}

}  // namespace

int32_t reader_open(Reader **out, ek_stream *base, uint64_t spacing) {
    *out = nullptr;
    if (ek_stream_seek(base, 0, EK_SEEK_END) != EK_OK)
        return EK_OPEN_ERROR;
    const int64_t size = ek_stream_tell(base);
    if (size < 0 || ek_stream_seek(base, 0, EK_SEEK_SET) != EK_OK)
        return EK_OPEN_ERROR;
    void *memory = std::malloc(sizeof(Reader));
    if (memory == nullptr)
        return EK_MEM_ERROR;
    auto *r = new (memory) Reader;
    r->base = base;
    r->in_buf = static_cast<uint8_t *>(std::malloc(kInSize));
    r->window = static_cast<uint8_t *>(std::malloc(kWindowSize));
    r->discard = static_cast<uint8_t *>(std::malloc(kDiscardSize));
    if (r->in_buf == nullptr || r->window == nullptr || r->discard == nullptr ||
        inflateInit2(&r->zs, -15) != Z_OK) {
        reader_free(r);
        return EK_MEM_ERROR;
    }
    r->zs_ready = true;
    r->zs.next_in = r->in_buf;
    r->index.spacing = spacing;
    r->index.file.size = static_cast<uint64_t>(size);
    r->span_whole = true;
    *out = r;
    return EK_OK;
}

void reader_free(Reader *r) {
    if (r == nullptr)
        return;
    if (r->zs_ready)
        inflateEnd(&r->zs);
    std::free(r->in_buf);
    std::free(r->window);
    std::free(r->discard);
    r->~Reader();
    std::free(r);
}

namespace {

// One step of the decoder in its phase: the bytes a data step made into
// dest (at most room), 0 for a step that made none (kDataEnded counts as
// 0), or a negative status. At the end of the data it makes nothing.
[[nodiscard]] int64_t step(Reader *r, uint8_t *dest, uint64_t room) {
    switch (r->phase) {
        case GzPhase::kHeader: {
            const int32_t status = start_member(r);
            return status < 0 ? status : 0;
        }
        case GzPhase::kData:
            return inflate_some(r, dest, room);
        case GzPhase::kTrailer:
            return finish_member(r);
        case GzPhase::kEnd:
            break;
    }
    return 0;
}

}  // namespace

int64_t reader_decode(Reader *r, uint8_t *dest, uint64_t n) {
    if (r->resync) {
        const int32_t status = restart(r, r->pos);
        if (status != EK_OK)
            return fail(r, status);
    }
    if (r->failure != 0)
        return r->failure;
    uint64_t done = 0;
    while (done < n && r->phase != GzPhase::kEnd) {
        const int64_t made = step(r, dest + done, n - done);
        if (made < 0) {
            fail(r, static_cast<int32_t>(made));
            return done > 0 ? static_cast<int64_t>(done) : made;
        }
        done += static_cast<uint64_t>(made);
    }
    return static_cast<int64_t>(done);
}

int32_t reader_enter_data(Reader *r, uint64_t *data_at) {
    if (r->resync) {
        const int32_t status = restart(r, r->pos);
        if (status != EK_OK)
            return fail(r, status);
    }
    if (r->failure != 0 || r->phase != GzPhase::kHeader)
        return EK_DATA_ERROR;
    const int32_t status = start_member(r);
    if (status < 0)
        return fail(r, status);
    if (r->phase != GzPhase::kData)
        return EK_DATA_ERROR;
    *data_at = compressed_at(r);
    return EK_OK;
}

int32_t reader_add_boundary(Reader *r, uint64_t bit, const uint8_t *window, uint32_t window_len) {
    Point p;
    p.bits = static_cast<uint8_t>(bit % 8 != 0 ? 8 - bit % 8 : 0);
    p.in = bit / 8;
    p.out = r->pos;
    p.window_raw = window_len;
    return add_point(r, p, window);
}

void reader_enter_trailer(Reader *r, uint64_t at) {
    if (move_to(r, at) != EK_OK) {
        fail(r, EK_SEEK_ERROR);
        return;
    }
    r->phase = GzPhase::kTrailer;
}

void reader_resume(Reader *r) {
    r->resync = true;
    r->keep_member = true;
}

int32_t reader_finish(Reader *r) {
    while (r->failure == 0 && r->phase != GzPhase::kEnd) {
        const int64_t made = step(r, r->discard, 0);
        if (made < 0)
            fail(r, static_cast<int32_t>(made));
    }
    return r->failure;
}

int32_t reader_check_span(Reader *r, size_t s) {
    const uint64_t before = r->pos;
    const Index &index = r->index;
    const bool last = s + 1 >= index.count();
    int32_t status = restart(r, index.point(s).out);
    if (status == EK_OK)
        status = skip(r, last ? kToEnd : index.point(s + 1).out);
    // At the next point's offset: decoding goes on until it has crossed
    // that point, which checks the span's CRC and, where the point starts a
    // member, the end of this one and its trailer.
    while (status == EK_OK && !last && r->point == s) {
        if (r->phase == GzPhase::kEnd) {
            status = EK_DATA_ERROR;  // the data ended before the next point
            break;
        }
        const int64_t made = step(r, r->discard, 0);
        if (made < 0)
            status = static_cast<int32_t>(made);
    }
    r->resync = true;
    r->pos = before;
    r->failure = 0;
    return status;
}

int32_t reader_seek(Reader *r, uint64_t target) {
    const Index &index = r->index;
    if (index.complete && target != kToEnd && target > index.uncompressed_size)
        return EK_SEEK_ERROR;
    bool forward = r->failure == 0 && !r->resync && r->pos <= target;
    if (forward && index.count() > 0) {
        // A point between here and the target: restarting there skips less.
        const size_t k = index.find(target);
        if (k > r->point && index.point(k).out > r->pos)
            forward = false;
    }
    return forward ? skip(r, target) : restart(r, target);
}

}  // namespace ek::gzindex