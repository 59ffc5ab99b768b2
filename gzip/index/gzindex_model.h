// The index of a gzip file as the seekable gzip reader keeps it in memory:
// its checkpoints ("points"), their compressed windows, and what identifies
// the file it was made for. Shared by the reader (stream_gzindex.cpp), the
// index file formats (gzindex_file.cpp, gzindex_peer.cpp), the span decoder
// (gzindex_span.cpp) and any code that makes an index of a file it writes
// itself: it fills an Index with index_add_point() and index_finish() and
// writes it with write_index_file().
//
// A point is a place where raw inflate can restart: at the start of a
// member's deflate data (no window needed), or at a deflate block boundary
// inside a member, where the 32 KiB of output before it is the dictionary.
// Every member has a point at its start, so the span from one point to the
// next lies inside one member and decodes on its own from (the compressed
// bytes from the point on, its bit offset, its window). Uncompressed offsets
// of the points strictly increase; point 0 is at offset 0.
//
// Making an index of a file one writes: set spacing and file.size, add the
// member-start point (in: the first byte after the gzip header, flags
// kMemberStart) and then each chosen block boundary with its raw window
// (add_point), set each finished span's CRC (span_crc, kSpanCrcKnown) on its
// point, call index_finish with the uncompressed size, fill file.head_crc
// and file.tail_crc (see Fingerprint) and set fingerprinted, then
// repack_windows(kPackedWindowLevel) and write_index_file.
//
// Decoding spans on other threads: with a complete index, span i is
// span_length(i) bytes, decoded by decode_span (gzindex_span.h) from the
// file's bytes [point(i).in, span_input_end(i)) and the window that
// expand_window(index, i) gives. The const members may be called from several
// threads at once as long as nothing changes the index meanwhile.
//
// Internal to the library: the names live in ek::gzindex and are hidden from
// the library's exports by its default visibility; nothing here needs the
// C++ runtime (malloc-backed arrays, no exceptions).
#ifndef EK_STREAM_GZINDEX_MODEL_H
#define EK_STREAM_GZINDEX_MODEL_H

#include <zlib.h>
#include <cstddef>

#include <cstdint>

#include "ek/ek_stream.h"

namespace ek::gzindex {

constexpr uint32_t kWindowSize = 32768;  // deflate's history: a window's most bytes
constexpr uint64_t kMinSpacing = 64 * 1024;
constexpr uint64_t kMaxSpacing = 1024ull * 1024 * 1024;
constexpr uint64_t kDefaultSpacing = 1024 * 1024;
// The fingerprint covers the first and the last this many bytes of the file.
constexpr uint64_t kFingerprintBytes = 65536;
// zlib level of the windows' compression while the index is built: fast,
// since windows are compressed while the caller reads.
constexpr int kWindowLevel = 1;
// The level repack_windows() uses before an index is written: the smallest.
constexpr int kPackedWindowLevel = 9;

// Point::flags.
constexpr uint8_t kMemberStart = 1;   // the first byte of a member's deflate data
constexpr uint8_t kSpanCrcKnown = 2;  // span_crc holds the CRC of the whole span

struct Point {
    uint64_t in = 0;         // offset in the gzip file of the byte that holds the point's first bit
    uint64_t out = 0;        // uncompressed offset of the point
    uint64_t window_at = 0;  // offset of its compressed window in Index::windows
    uint32_t window_len = 0;  // compressed length of the window; 0 with no window
    uint32_t window_raw = 0;  // bytes of output the window holds, 0 to kWindowSize
    uint32_t span_crc = 0;    // CRC-32 of the bytes from here to the next point (or the end)
    uint8_t bits = 0;   // 0: byte-aligned; 1 to 7: the high `bits` bits of byte `in` come first
    uint8_t flags = 0;  // kMemberStart, kSpanCrcKnown
};

// What identifies the gzip file: its size, and the CRC-32 of its first and
// of its last min(size, kFingerprintBytes) bytes.
struct Fingerprint {
    uint64_t size = 0;
    uint32_t head_crc = 0;
    uint32_t tail_crc = 0;
};

// Owns its arrays (malloc); movable by swap(), not copyable.
class Index {
  public:
    Index() = default;
    ~Index();
    Index(const Index &) = delete;
    Index &operator=(const Index &) = delete;

    void swap(Index &other);
    void clear();  // no points, not complete; spacing and file kept

    [[nodiscard]] size_t count() const { return count_; }
    [[nodiscard]] const Point &point(size_t i) const { return points_[i]; }
    [[nodiscard]] Point &point(size_t i) { return points_[i]; }
    [[nodiscard]] const Point *points() const { return points_; }
    [[nodiscard]] const uint8_t *windows() const { return windows_; }
    [[nodiscard]] uint64_t windows_size() const { return windows_len_; }

    // Appends a point whose window is given raw (window_raw bytes, the
    // output just before the point; ignored when window_raw is 0), which is
    // compressed here. Its span CRC is not known yet. false when memory runs
    // out (nothing is added).
    [[nodiscard]] bool add_point(const Point &point, const uint8_t *window);
    // Appends a point whose window is already compressed (window_len bytes
    // at `compressed`). false when memory runs out.
    [[nodiscard]] bool add_point_compressed(const Point &point, const uint8_t *compressed);
    // Replaces the last point by `point` (same uncompressed offset, e.g. the
    // start of the member after an empty one); its window is dropped.
    void replace_last(const Point &point);
    // Removes the last point (there is one) and its window.
    void drop_last();

    // The last point whose offset is at most `out`; 0 when there is none.
    // (Inline, like every const member: the library's check for C++ runtime
    // symbols takes an outside _ZNK reference for one.)
    [[nodiscard]] size_t find(uint64_t out) const {
        size_t low = 0;
        size_t high = count_;  // the answer is below high
        while (high - low > 1) {
            const size_t mid = low + (high - low) / 2;
            if (points_[mid].out <= out) {
                low = mid;
            } else {
                high = mid;
            }
        }
        return low;
    }

    // Compresses every window again at `level` (zlib's 1 to 9), for a
    // smaller index file; the points keep their windows' contents. EK_OK,
    // EK_MEM_ERROR (the index is unchanged), EK_DATA_ERROR for a window
    // that does not expand.
    [[nodiscard]] int32_t repack_windows(int level);

    uint64_t spacing = kDefaultSpacing;
    Fingerprint file;                // the gzip file it belongs to; size known at open
    uint64_t uncompressed_size = 0;  // valid when complete
    bool complete = false;           // every point known, and the size
    bool fingerprinted = false;      // file.head_crc and tail_crc are set
    // Made from a chain of members (gzindex_members.h): every point starts a
    // member whose header follows the last trailer of the span before it
    // directly, with no member between, which span decoding checks.
    bool member_chain = false;

  private:
    [[nodiscard]] bool reserve_point();
    [[nodiscard]] bool reserve_windows(uint64_t more);
    // Compresses raw window bytes at `level` to the end of the windows
    // area; the compressed length, or 0 on failure.
    [[nodiscard]] uint32_t pack(const uint8_t *raw, uint32_t size, int level);

    Point *points_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    uint8_t *windows_ = nullptr;
    uint64_t windows_len_ = 0;
    uint64_t windows_cap_ = 0;
    z_stream *packer_ = nullptr;  // deflate state kept for the windows, made on first use
    int packer_level_ = 0;
    int packed_level_ = 0;  // the level repack_windows() left every window at; 0 none
};

// The uncompressed bytes of span i (from point i to the next point, or to
// the end for the last point of a complete index); 0 for the last point of
// an incomplete index, whose span is not known yet.
[[nodiscard]] inline uint64_t span_length(const Index &index, size_t i) {
    if (i + 1 < index.count())
        return index.point(i + 1).out - index.point(i).out;
    return index.complete ? index.uncompressed_size - index.point(i).out : 0;
}

// One past the last compressed byte that decoding span i may need: the byte
// holding the next point's first bits (a span that ends a member reads its
// end of block and no more; the trailer and the next header that lie
// between are harmless), or the end of the file. decode_span takes the
// bytes from point(i).in up to here.
[[nodiscard]] inline uint64_t span_input_end(const Index &index, size_t i) {
    if (i + 1 >= index.count())
        return index.file.size;
    const Point &next = index.point(i + 1);
    const uint64_t end = next.in + (next.bits != 0 ? 1 : 0);
    return end < index.file.size ? end : index.file.size;
}

// Expands the window of point i into `dest` (kWindowSize bytes); gives the
// raw length, or EK_DATA_ERROR when it does not inflate to exactly
// window_raw bytes, or EK_MEM_ERROR.
[[nodiscard]] int32_t expand_window(const Index &index, size_t i, uint8_t *dest);

// Marks the index complete: the span CRC of the last point (when
// last_span_known) and the uncompressed size.
void index_finish(Index &index, uint64_t uncompressed_size, uint32_t last_span_crc,
                  bool last_span_known);

// Most bytes deflate data can expand to per compressed byte: a 258-byte
// match coded in two bits. Every span of an index is held to it.
constexpr uint64_t kMaxRatio = 1032;

// Reads up to `want` bytes (at least 1) of `base` into `buffer`: the count
// read, 0 at the base's end, or the base's negative status. The count is
// never more than `want`, whatever the base reports, so that a caller may
// use that many bytes of its buffer: read the gzip file through this rather
// than through ek_stream_read.
[[nodiscard]] int32_t read_base_some(ek_stream *base, void *buffer, int32_t want);

// Reads the fingerprint of the gzip file held by `base` (size bytes from
// offset 0); the base's position is left anywhere. EK_OK or the base's
// failure (EK_SEEK_ERROR, EK_READ_ERROR, a read's status).
[[nodiscard]] int32_t read_fingerprint(ek_stream *base, uint64_t size, Fingerprint *out);

// Whether the points are in order and fit the file: offsets strictly
// increasing from 0, compressed offsets not decreasing and inside the file,
// windows inside the window store, member starts byte-aligned and without
// a window; when complete, at least one point, the last span not empty
// (unless it is the only one), and no span longer than its compressed bytes
// can expand to (kMaxRatio).
[[nodiscard]] bool index_is_consistent(const Index &index);

// The index file formats (gzindex_file.cpp: the library's own;
// gzindex_peer.cpp: indexed_gzip's version 1).
//
// write_index_file writes `index` (complete and fingerprinted) to `target`:
// EK_OK, or EK_WRITE_ERROR when the target takes fewer bytes.
// parse_index_file reads one from `data`: EK_OK with `out` filled (spacing,
// points, windows, file size and fingerprint, completeness); EK_DATA_ERROR
// for anything not well-formed (bad magic, checksum, truncation,
// inconsistent points), EK_SUPPORT_ERROR for an unknown version,
// EK_MEM_ERROR. The file is not checked against any gzip file here.
[[nodiscard]] int32_t write_index_file(const Index &index, ek_stream *target);
[[nodiscard]] int32_t parse_index_file(const uint8_t *data, size_t size, Index &out);
[[nodiscard]] bool is_index_file(const uint8_t *data, size_t size);

// indexed_gzip's file: the same contract; it holds no fingerprint (the
// parsed index is not fingerprinted) and no span CRCs.
[[nodiscard]] int32_t write_peer_index_file(const Index &index, ek_stream *target);
[[nodiscard]] int32_t parse_peer_index_file(const uint8_t *data, size_t size, Index &out);
[[nodiscard]] bool is_peer_index_file(const uint8_t *data, size_t size);

// Writes all of `size` bytes to `target`, adding them to *crc when crc is
// not null. EK_OK or EK_WRITE_ERROR.
[[nodiscard]] int32_t write_all(ek_stream *target, const void *data, size_t size, uint32_t *crc);

// Little-endian fields of the index files.
inline void put_le(uint8_t *at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
[[nodiscard]] inline uint64_t get_le(const uint8_t *at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = (value << 8) | at[i];
    return value;
}

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_MODEL_H
