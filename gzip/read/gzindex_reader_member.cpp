// The seekable reader's compressed input and its gzip members: the bytes
// taken from the base, each member's header parsed (and its header CRC
// checked) before its deflate data, and its trailer's CRC-32 and ISIZE
// checked after it.

#include <zlib.h>

#include <algorithm>

#include "gzindex_reader_internal.h"

namespace ek::gzindex::detail {

namespace {

// gzip header flags (RFC 1952).
constexpr int kFlagHcrc = 0x02;
constexpr int kFlagExtra = 0x04;
constexpr int kFlagName = 0x08;
constexpr int kFlagComment = 0x10;
constexpr int kFlagReserved = 0xE0;
constexpr int kMethodDeflate = 8;

// Skips n header bytes, adding them to the header's CRC.
[[nodiscard]] int32_t header_bytes(Reader *r, uint64_t n, uLong &crc) {
    for (uint64_t i = 0; i < n; i++) {
        const int32_t b = next_byte(r);
        if (b < 0)
            return b;
        const auto byte = static_cast<Bytef>(b);
        crc = crc32(crc, &byte, 1);
    }
    return EK_OK;
}

// Header bytes up to and including a zero byte.
[[nodiscard]] int32_t header_string(Reader *r, uLong &crc) {
    for (;;) {
        const int32_t b = next_byte(r);
        if (b < 0)
            return b;
        const auto byte = static_cast<Bytef>(b);
        crc = crc32(crc, &byte, 1);
        if (b == 0)
            return EK_OK;
    }
}

}  // namespace

[[nodiscard]] int32_t refill(Reader *r) {
    r->buf_at += r->buf_len;
    r->buf_len = 0;
    r->zs.next_in = r->in_buf;
    r->zs.avail_in = 0;
    if (r->base_ended)
        return 0;
    const int32_t got = read_base_some(r->base, r->in_buf, static_cast<int32_t>(kInSize));
    if (got < 0)
        return got;
    if (got == 0) {
        r->base_ended = true;
        return 0;
    }
    r->buf_len = std::min<uint32_t>(static_cast<uint32_t>(got), kInSize);
    r->zs.avail_in = r->buf_len;
    const uint64_t reached = r->buf_at + r->buf_len;
    if (r->progress != nullptr && reached >= r->progress_next) {
        r->progress_next = reached + EK_GZINDEX_PROGRESS_STEP;
        if (r->progress(r->progress_context, static_cast<int64_t>(reached),
                        static_cast<int64_t>(r->index.file.size)) != 0)
            return EK_CANCEL_ERROR;
    }
    return got;
}

// Places the base at compressed offset `at`, with nothing buffered.
[[nodiscard]] int32_t move_to(Reader *r, uint64_t at) {
    r->buf_at = at;
    r->buf_len = 0;
    r->zs.next_in = r->in_buf;
    r->zs.avail_in = 0;
    r->base_ended = false;
    return ek_stream_seek(r->base, static_cast<int64_t>(at), EK_SEEK_SET) == EK_OK ? EK_OK
                                                                                   : EK_SEEK_ERROR;
}

// The next compressed byte (0 to 255), EK_BUF_ERROR at the end of the file,
// or the base's failure.
[[nodiscard]] int32_t next_byte(Reader *r) {
    if (r->zs.avail_in == 0) {
        const int32_t got = refill(r);
        if (got <= 0)
            return got < 0 ? got : EK_BUF_ERROR;
    }
    r->zs.avail_in--;
    r->total_in++;
    return *r->zs.next_in++;
}

[[nodiscard]] int32_t start_member(Reader *r) {
    const int32_t b0 = next_byte(r);
    if (b0 < 0 && b0 != EK_BUF_ERROR)
        return b0;
    int32_t b1 = EK_BUF_ERROR;
    if (b0 == 0x1f) {
        b1 = next_byte(r);
        if (b1 < 0 && b1 != EK_BUF_ERROR)
            return b1;
    }
    if (b0 != 0x1f || b1 != 0x8b) {
        // Bytes after the last member that begin no member end the data.
        if (r->members > 0)
            return end_of_data(r);
        const bool cut = b0 == EK_BUF_ERROR || (b0 == 0x1f && b1 == EK_BUF_ERROR);
        return cut ? EK_BUF_ERROR : EK_DATA_ERROR;
    }
    uLong crc = crc32(0, nullptr, 0);
    const Bytef magic[2] = {0x1f, 0x8b};
    crc = crc32(crc, magic, 2);
    uint8_t fixed[8];
    for (uint8_t &byte : fixed) {
        const int32_t b = next_byte(r);
        if (b < 0)
            return b;
        byte = static_cast<uint8_t>(b);
    }
    crc = crc32(crc, fixed, sizeof fixed);
    const int flags = fixed[1];
    if (fixed[0] != kMethodDeflate || (flags & kFlagReserved) != 0)
        return EK_DATA_ERROR;
    int32_t status = EK_OK;
    if ((flags & kFlagExtra) != 0) {
        uint8_t len[2];
        for (uint8_t &byte : len) {
            const int32_t b = next_byte(r);
            if (b < 0)
                return b;
            byte = static_cast<uint8_t>(b);
        }
        crc = crc32(crc, len, 2);
        status = header_bytes(r, get_le(len, 2), crc);
    }
    if (status == EK_OK && (flags & kFlagName) != 0)
        status = header_string(r, crc);
    if (status == EK_OK && (flags & kFlagComment) != 0)
        status = header_string(r, crc);
    if (status == EK_OK && (flags & kFlagHcrc) != 0) {
        const uint32_t expected = static_cast<uint32_t>(crc) & 0xFFFF;
        const int32_t lo = next_byte(r);
        const int32_t hi = lo < 0 ? lo : next_byte(r);
        if (hi < 0)
            return hi;
        if (static_cast<uint32_t>(lo | (hi << 8)) != expected)
            return EK_DATA_ERROR;
    }
    if (status != EK_OK)
        return status;

    r->members++;
    if (inflateReset(&r->zs) != Z_OK)
        return EK_MEM_ERROR;
    if (extending(r)) {
        Point p;
        p.in = compressed_at(r);
        p.out = r->pos;
        p.flags = kMemberStart;
        status = add_point(r, p, nullptr);
    } else if (r->point + 1 < r->index.count() && r->index.point(r->point + 1).out == r->pos) {
        // A point that starts a member is crossed at its member's header;
        // an empty member before that one comes first, and decoding past it
        // means the index names a member the file does not have there.
        const Point &next = r->index.point(r->point + 1);
        const uint64_t at = compressed_at(r);
        if ((next.flags & kMemberStart) != 0 && at > next.in)
            status = EK_DATA_ERROR;
        else if ((next.flags & kMemberStart) == 0 || at == next.in)
            status = cross(r);
    }
    if (status != EK_OK)
        return status;
    // Decoding went through this header, so the member is read from its
    // start wherever its span began: its trailer is checked.
    r->member_out = r->pos;
    r->member_crc = 0;
    r->member_prefix_crc = r->span_crc;
    r->member_whole = true;
    r->phase = GzPhase::kData;
    return EK_OK;
}

uint32_t member_part_crc(const Reader *r) {
    if (r->span_from >= r->member_out)
        return r->span_crc;
    // crc(AB) = shift(crc(A), |B|) ^ crc(B), and crc32_combine(a, 0, n) is
    // that shift: so crc(B) = crc(AB) ^ crc32_combine(crc(A), 0, |B|).
    const auto shifted = static_cast<uint32_t>(
        crc32_combine64(r->member_prefix_crc, 0, static_cast<z_off64_t>(r->pos - r->member_out)));
    return r->span_crc ^ shifted;
}

[[nodiscard]] int32_t finish_member(Reader *r) {
    uint8_t trailer[8];
    for (uint8_t &byte : trailer) {
        const int32_t b = next_byte(r);
        if (b < 0)
            return b;
        byte = static_cast<uint8_t>(b);
    }
    if (r->member_whole) {
        const auto crc = static_cast<uint32_t>(
            crc32_combine64(r->member_crc, member_part_crc(r),
                            static_cast<z_off64_t>(r->pos - member_part_from(r))));
        const uint64_t size = r->pos - r->member_out;
        if (get_le(trailer, 4) != crc || get_le(trailer + 4, 4) != (size & 0xFFFFFFFFu))
            return EK_DATA_ERROR;
    }
    r->phase = GzPhase::kHeader;
    return EK_OK;
}

}  // namespace ek::gzindex::detail
