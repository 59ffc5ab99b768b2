// The parallel gzip writer's index of its member (stream_pgz_index.h).

#include "stream_pgz_index.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "index/gzindex_model.h"

namespace gz = ek::gzindex;

struct ek_pgz_index {
    gz::Index index;
    uint64_t start = 0;       // offset of the member in the file
    uint64_t next_point = 0;  // the input offset the next point must reach
    uint32_t span_crc = 0;    // CRC-32 of the input since the last point
    uint32_t head_crc = 0;    // CRC-32 of the first bytes sent
    uint64_t sent = 0;        // bytes sent
    uint8_t *tail = nullptr;  // the last kFingerprintBytes bytes sent, as a ring
    bool lost = false;        // memory ran out for a point
};

namespace ek::pgz {
namespace {

constexpr auto kRing = static_cast<size_t>(gz::kFingerprintBytes);

// Appends the point at (in, out) to the index, closing the span before it.
[[nodiscard]] bool add_point(IndexRecorder *r, const gz::Point &point, const uint8_t *window) {
    const size_t count = r->index.count();
    if (count > 0) {
        gz::Point &last = r->index.point(count - 1);
        last.span_crc = r->span_crc;
        last.flags |= gz::kSpanCrcKnown;
    }
    if (!r->index.add_point(point, window))
        return false;
    r->span_crc = 0;
    r->next_point = point.out + r->index.spacing;
    return true;
}

// The CRC-32 of the last n bytes of the ring (n <= sent, n <= kRing).
uint32_t tail_crc(const IndexRecorder *r, size_t n) {
    const auto end = static_cast<size_t>(r->sent % kRing);
    uLong crc = crc32(0, nullptr, 0);
    if (n > end)
        crc = crc32_z(crc, r->tail + kRing - (n - end), n - end);
    const size_t recent = n < end ? n : end;
    return static_cast<uint32_t>(crc32_z(crc, r->tail + end - recent, recent));
}

}  // namespace

int32_t index_start(uint64_t spacing, IndexRecorder **out) {
    *out = nullptr;
    void *memory = std::calloc(1, sizeof(IndexRecorder));
    if (memory == nullptr)
        return EK_MEM_ERROR;
    auto *r = new (memory) IndexRecorder{};
    r->tail = static_cast<uint8_t *>(std::malloc(kRing));
    if (r->tail == nullptr) {
        index_free(r);
        return EK_MEM_ERROR;
    }
    r->index.spacing = spacing;
    *out = r;
    return EK_OK;
}

void index_free(IndexRecorder *r) {
    if (r == nullptr)
        return;
    std::free(r->tail);
    r->~IndexRecorder();
    std::free(r);
}

void index_member_at(IndexRecorder *r, ek_stream *base) {
    const int64_t told = base != nullptr ? ek_stream_tell(base) : -1;
    r->start = told > 0 ? static_cast<uint64_t>(told) : 0;
}

void index_block(IndexRecorder *r, uint64_t at, uint64_t out, bool member_start,
                 const uint8_t *dict, uint32_t crc, size_t in_len) {
    if (r->lost)
        return;
    if (member_start && (out == 0 || out >= r->next_point)) {
        gz::Point start{};
        start.in = r->start + at;
        start.out = out;
        start.flags = gz::kMemberStart;
        r->lost = !add_point(r, start, nullptr);
    } else if (!member_start && out >= r->next_point) {
        gz::Point point{};
        point.in = r->start + at;
        point.out = out;
        point.window_raw = gz::kWindowSize;
        r->lost = !add_point(r, point, dict);
    }
    r->span_crc =
        static_cast<uint32_t>(crc32_combine(r->span_crc, crc, static_cast<z_off_t>(in_len)));
}

void index_sent(IndexRecorder *r, const uint8_t *bytes, size_t len) {
    if (r->sent < gz::kFingerprintBytes) {
        const auto n = static_cast<size_t>(
            len < gz::kFingerprintBytes - r->sent ? len : gz::kFingerprintBytes - r->sent);
        r->head_crc = static_cast<uint32_t>(crc32_z(r->head_crc, bytes, n));
    }
    // Only the last kRing bytes of a long piece can stay in the ring.
    if (len > kRing) {
        r->sent += len - kRing;
        bytes += len - kRing;
        len = kRing;
    }
    while (len > 0) {
        const auto at = static_cast<size_t>(r->sent % kRing);
        const size_t n = len < kRing - at ? len : kRing - at;
        std::memcpy(r->tail + at, bytes, n);
        bytes += n;
        len -= n;
        r->sent += n;
    }
}

int32_t index_finish(IndexRecorder *r, uint64_t total_in, uint64_t member_size, ek_stream *base,
                     ek_stream *target) {
    if (r->lost)
        return EK_MEM_ERROR;
    gz::index_finish(r->index, total_in, r->span_crc, true);
    const uint64_t size = r->start + member_size;
    if (r->start == 0) {
        const auto n = static_cast<size_t>(size < gz::kFingerprintBytes ? size : kRing);
        r->index.file = gz::Fingerprint{size, r->head_crc, tail_crc(r, n)};
    } else {
        // The fingerprint covers bytes before the member: read them back,
        // then leave the base at the end of the file again.
        int32_t status = gz::read_fingerprint(base, size, &r->index.file);
        const int32_t back = ek_stream_seek(base, static_cast<int64_t>(size), EK_SEEK_SET);
        if (status == EK_OK)
            status = back;
        if (status != EK_OK)
            return status;
    }
    r->index.fingerprinted = true;
    return gz::write_index_file(r->index, target);
}

}  // namespace ek::pgz
