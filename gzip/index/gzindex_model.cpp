// The in-memory index of the seekable gzip reader: points, compressed
// windows, consistency, and the fingerprint of the file.

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gzindex_model.h"

namespace ek::gzindex {

namespace {

// Negative windowBits selects raw deflate with no zlib header or trailer, and 15 gives deflate's
// full 32 KiB history, matching kWindowSize.
constexpr int kRawDeflate = -15;
// zlib's default memory level for the deflate state.
constexpr int kMemLevel = 8;

// deflateBound for a window compressed on its own.
constexpr uint64_t kWindowBound = kWindowSize + kWindowSize / 1000 + 64;

}  // namespace

// packer_ was calloc'd and then set up by deflateInit2, so deflateEnd must release zlib's internal
// state before the struct itself is freed.
Index::~Index() {
    std::free(points_);
    std::free(windows_);
    if (packer_ != nullptr) {
        deflateEnd(packer_);
        std::free(packer_);
    }
}

// Exchanges every field one by one, so a field added to Index must also be added here or it stays
// with the wrong object.
void Index::swap(Index &other) {
    Index *a = this;
    Index *b = &other;
    std::swap(a->points_, b->points_);
    std::swap(a->count_, b->count_);
    std::swap(a->capacity_, b->capacity_);
    std::swap(a->windows_, b->windows_);
    std::swap(a->windows_len_, b->windows_len_);
    std::swap(a->windows_cap_, b->windows_cap_);
    std::swap(a->packer_, b->packer_);
    std::swap(a->packer_level_, b->packer_level_);
    std::swap(a->packed_level_, b->packed_level_);
    std::swap(a->spacing, b->spacing);
    std::swap(a->file, b->file);
    std::swap(a->uncompressed_size, b->uncompressed_size);
    std::swap(a->complete, b->complete);
    std::swap(a->fingerprinted, b->fingerprinted);
    std::swap(a->member_chain, b->member_chain);
}

// Keeps both arrays and the packer for reuse, and leaves spacing, file and fingerprinted as they
// were.
void Index::clear() {
    count_ = 0;
    windows_len_ = 0;
    uncompressed_size = 0;
    complete = false;
    member_chain = false;
}

// Capacity grows 64, 128, 256 and so on; realloc keeps the old array when it fails, so a false
// return leaves the points untouched.
bool Index::reserve_point() {
    if (count_ < capacity_)
        return true;
    const size_t grown = capacity_ == 0 ? 64 : capacity_ * 2;
    void *memory = std::realloc(static_cast<void *>(points_), grown * sizeof(Point));
    if (memory == nullptr)
        return false;
    points_ = static_cast<Point *>(memory);
    capacity_ = grown;
    return true;
}

// Grows to the largest of double the capacity, 64 KiB and what is needed: from empty with more =
// 32864 that gives 65536.
bool Index::reserve_windows(uint64_t more) {
    if (windows_len_ + more <= windows_cap_)
        return true;
    uint64_t grown = std::max<uint64_t>(windows_cap_ * 2, 64 * 1024);
    grown = std::max(grown, windows_len_ + more);
    void *memory = std::realloc(windows_, static_cast<size_t>(grown));
    if (memory == nullptr)
        return false;
    windows_ = static_cast<uint8_t *>(memory);
    windows_cap_ = grown;
    return true;
}

// Room for the point is secured first, so when packing fails nothing has changed: windows_len_
// only moves after a successful pack.
bool Index::add_point(const Point &point, const uint8_t *window) {
    if (!reserve_point())
        return false;
    Point added = point;
    added.flags = static_cast<uint8_t>(added.flags & ~kSpanCrcKnown);
    added.window_at = windows_len_;
    added.window_len = 0;
    if (added.window_raw > 0) {
        // A window just packed at kWindowLevel means not every window is at the repacked level any
        // more, so repack_windows must run again.
        packed_level_ = 0;
        added.window_len = pack(window, added.window_raw, kWindowLevel);
        if (added.window_len == 0)
            return false;
        windows_len_ += added.window_len;
    }
    points_[count_++] = added;
    return true;
}

// Output goes straight to windows_ + windows_len_; the caller advances windows_len_ by the
// returned length, which counts only this window because the stream is reset first.
uint32_t Index::pack(const uint8_t *raw, uint32_t size, int level) {
    if (!reserve_windows(kWindowBound))
        return 0;
    // One deflate state for every window: making one costs a quarter of a
    // MiB of fresh memory each time.
    if (packer_ == nullptr) {
        auto *zs = static_cast<z_stream *>(std::calloc(1, sizeof(z_stream)));
        if (zs == nullptr)
            return 0;
        if (deflateInit2(zs, level, Z_DEFLATED, kRawDeflate, kMemLevel, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
            std::free(zs);
            return 0;
        }
        packer_ = zs;
        packer_level_ = level;
    } else if (deflateReset(packer_) != Z_OK ||
               (level != packer_level_ &&
                deflateParams(packer_, level, Z_DEFAULT_STRATEGY) != Z_OK)) {
        return 0;
    }
    packer_level_ = level;
    packer_->next_in = const_cast<Bytef *>(raw);
    packer_->avail_in = size;
    packer_->next_out = windows_ + windows_len_;
    // Exactly the room reserve_windows guaranteed above, so Z_FINISH either ends the stream or
    // pack returns 0.
    packer_->avail_out = static_cast<uInt>(kWindowBound);
    if (deflate(packer_, Z_FINISH) != Z_STREAM_END)
        return 0;
    return static_cast<uint32_t>(packer_->total_out);
}

// Builds the new windows and points in a scratch Index that borrows this index's packer, so
// deflate state is not created again; on failure the scratch is destroyed and this index keeps its
// old arrays.
int32_t Index::repack_windows(int level) {
    if (packed_level_ == level)
        return EK_OK;
    Index packed;
    packed.packer_ = packer_;
    packed.packer_level_ = packer_level_;
    packer_ = nullptr;
    // expand_window may write up to kWindowSize bytes, whatever window_raw says.
    uint8_t *raw = static_cast<uint8_t *>(std::malloc(kWindowSize));
    int32_t status = raw == nullptr ? EK_MEM_ERROR : EK_OK;
    for (size_t i = 0; status == EK_OK && i < count_; i++) {
        Point p = points_[i];
        // Offsets are recomputed because the windows move into the scratch store at new lengths.
        p.window_at = packed.windows_len_;
        p.window_len = 0;
        if (p.window_raw > 0) {
            const int32_t got = expand_window(*this, i, raw);
            if (got < 0) {
                status = got;
                break;
            }
            p.window_len = packed.pack(raw, p.window_raw, level);
            if (p.window_len == 0) {
                status = EK_MEM_ERROR;
                break;
            }
            packed.windows_len_ += p.window_len;
        }
        if (!packed.reserve_point()) {
            status = EK_MEM_ERROR;
            break;
        }
        packed.points_[packed.count_++] = p;
    }
    std::free(raw);
    // The packed windows replace these; everything else stays.
    if (status == EK_OK) {
        // Swapping rather than copying hands the old arrays to the scratch Index, whose destructor
        // frees them.
        std::swap(windows_, packed.windows_);
        std::swap(windows_len_, packed.windows_len_);
        std::swap(windows_cap_, packed.windows_cap_);
        std::swap(points_, packed.points_);
        std::swap(count_, packed.count_);
        std::swap(capacity_, packed.capacity_);
        packed_level_ = level;
    }
    // The packer comes back on success and failure alike; packer_ was nulled above, so the scratch
    // Index ends with no packer to release.
    std::swap(packer_, packed.packer_);
    packer_level_ = packed.packer_level_;
    return status;
}

// The point is copied as given, flags and span CRC included, and both reservations come before any
// change.
bool Index::add_point_compressed(const Point &point, const uint8_t *compressed) {
    if (!reserve_point() || !reserve_windows(point.window_len))
        return false;
    Point added = point;
    added.window_at = windows_len_;
    if (added.window_len > 0) {
        packed_level_ = 0;
        std::memcpy(windows_ + windows_len_, compressed, added.window_len);
    }
    windows_len_ += added.window_len;
    points_[count_++] = added;
    return true;
}

// Needs at least one point. The old window's bytes are reclaimed only when they are the last in
// the store; the new point gets no window, as a member start needs none.
void Index::replace_last(const Point &point) {
    Point &last = points_[count_ - 1];
    if (last.window_len > 0 && last.window_at + last.window_len == windows_len_)
        windows_len_ = last.window_at;
    last = point;
    last.window_at = windows_len_;
    last.window_len = 0;
    last.window_raw = 0;
}

// Needs at least one point; its window bytes are reclaimed only when they end the store, otherwise
// they stay unused.
void Index::drop_last() {
    const Point &last = points_[count_ - 1];
    if (last.window_len > 0 && last.window_at + last.window_len == windows_len_)
        windows_len_ = last.window_at;
    count_--;
}

// One inflate call with Z_FINISH; `dest` must hold kWindowSize bytes. A point without a window
// gives 0 and leaves `dest` alone.
int32_t expand_window(const Index &index, size_t i, uint8_t *dest) {
    const Point &p = index.point(i);
    if (p.window_raw == 0)
        return 0;
    z_stream zs{};
    if (inflateInit2(&zs, kRawDeflate) != Z_OK)
        return EK_MEM_ERROR;
    zs.next_in = const_cast<Bytef *>(index.windows() + p.window_at);
    zs.avail_in = p.window_len;
    zs.next_out = dest;
    zs.avail_out = kWindowSize;
    const int result = inflate(&zs, Z_FINISH);
    const bool whole = result == Z_STREAM_END && zs.total_out == p.window_raw;
    inflateEnd(&zs);
    return whole ? static_cast<int32_t>(p.window_raw) : EK_DATA_ERROR;
}

// With no points the CRC is dropped and only the size and completeness are set.
void index_finish(Index &index, uint64_t uncompressed_size, uint32_t last_span_crc,
                  bool last_span_known) {
    if (index.count() > 0 && last_span_known) {
        Point &last = index.point(index.count() - 1);
        last.span_crc = last_span_crc;
        last.flags |= kSpanCrcKnown;
    }
    index.uncompressed_size = uncompressed_size;
    index.complete = true;
}

// Negative statuses and 0 pass through; only a count above `want` is clamped.
int32_t read_base_some(ek_stream *base, void *buffer, int32_t want) {
    const int32_t got = ek_stream_read(base, buffer, want);
    return got > want ? want : got;
}

// For size 100000 the span is 65536 and the tail starts at 34464, so the two parts overlap below
// 131072 bytes; at size 1000 both CRCs cover the whole file and are equal.
int32_t read_fingerprint(ek_stream *base, uint64_t size, Fingerprint *out) {
    uint8_t buffer[16384];
    const uint64_t span = std::min(size, kFingerprintBytes);
    uint32_t crcs[2] = {};
    const uint64_t starts[2] = {0, size - span};
    for (int part = 0; part < 2; part++) {
        if (ek_stream_seek(base, static_cast<int64_t>(starts[part]), EK_SEEK_SET) != EK_OK)
            return EK_SEEK_ERROR;
        uLong crc = crc32(0, nullptr, 0);
        for (uint64_t done = 0; done < span;) {
            // At most sizeof buffer, 16384, so it always fits int32_t.
            const auto want = static_cast<int32_t>(std::min<uint64_t>(sizeof buffer, span - done));
            const int32_t got = read_base_some(base, buffer, want);
            if (got < 0)
                return got;
            // An end before the span is read means the base holds fewer than `size` bytes.
            if (got == 0)
                return EK_READ_ERROR;
            crc = crc32(crc, buffer, static_cast<uInt>(got));
            done += static_cast<uint64_t>(got);
        }
        crcs[part] = static_cast<uint32_t>(crc);
    }
    out->size = size;
    out->head_crc = crcs[0];
    out->tail_crc = crcs[1];
    return EK_OK;
}

bool index_is_consistent(const Index &index) {
    if (index.spacing < kMinSpacing || index.spacing > kMaxSpacing)
        return false;
    for (size_t i = 0; i < index.count(); i++) {
        const Point &p = index.point(i);
        // Point 0 must be at offset 0, and every later point strictly after the one before it.
        if (i == 0 ? p.out != 0 : p.out <= index.point(i - 1).out)
            return false;
        if (i > 0 && p.in < index.point(i - 1).in)
            return false;
        if (p.in >= index.file.size || p.bits > 7 || p.window_raw > kWindowSize)
            return false;
        // Written as a subtraction so that window_at + window_len cannot overflow.
        if (p.window_at > index.windows_size() || p.window_len > index.windows_size() - p.window_at)
            return false;
        if ((p.window_raw == 0) != (p.window_len == 0))
            return false;
        if ((p.flags & kMemberStart) != 0 && (p.bits != 0 || p.window_raw != 0))
            return false;
        if ((p.flags & ~(kMemberStart | kSpanCrcKnown)) != 0)
            return false;
    }
    if (index.count() > 0 && (index.point(0).flags & kMemberStart) == 0)
        return false;
    if (!index.complete)
        return true;
    // A complete index must say where every byte comes from and where the
    // data ends: reading trusts nothing else about the sizes.
    const size_t count = index.count();
    if (count == 0)
        return false;
    const uint64_t last_out = index.point(count - 1).out;
    // The last point lies before the end; sitting exactly at the end is allowed only for a lone
    // point, the empty file.
    if (last_out > index.uncompressed_size || (count > 1 && last_out == index.uncompressed_size))
        return false;
    for (size_t i = 0; i < count; i++) {
        const uint64_t from = index.point(i).in;
        const uint64_t to = span_input_end(index, i);
        // The +1 counts the span's bytes inclusively: a span of 5160 bytes from compressed offsets
        // 4 to 8 has 5 bytes, and 5160 / 1032 = 5 passes.
        const uint64_t bytes = (to > from ? to - from : 0) + 1;
        if (span_length(index, i) / kMaxRatio > bytes)
            return false;
    }
    return true;
}

int32_t write_all(ek_stream *target, const void *data, size_t size, uint32_t *crc) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (size_t done = 0; done < size;) {
        // Pieces of at most 1 MiB so the count fits int32_t, and the CRC takes in only bytes that
        // were fully written.
        const auto piece = static_cast<int32_t>(std::min<size_t>(size - done, 1u << 20));
        if (ek_stream_write(target, bytes + done, piece) != piece)
            return EK_WRITE_ERROR;
        if (crc != nullptr)
            *crc = static_cast<uint32_t>(crc32(*crc, bytes + done, static_cast<uInt>(piece)));
        done += static_cast<size_t>(piece);
    }
    return EK_OK;
}

}  // namespace ek::gzindex
