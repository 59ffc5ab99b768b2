// indexed_gzip's index file, version 1, as its export_index writes it (all
// fields little-endian):
//
//   0   5  "GZIDX"
//   5   1  version, 1
//   6   1  flags, 0
//   7   8  compressed size of the gzip file
//   15  8  uncompressed size
//   23  4  spacing
//   27  4  window size, 32768
//   31  4  number of points
//   35     per point, 18 bytes: u64 compressed offset, u64 uncompressed
//          offset, u8 bits, u8 1 when the point has a window
//   then   the 32768-byte windows of the points that have one, in order
//
// A point's compressed offset is that of the byte after the one holding its
// `bits` high bits (zlib's count of bytes consumed), so a point with bits
// restarts at offset - 1. Points without a window start a member's deflate
// data. The tool also writes a point at the very end of the data (with a
// window); it starts no span and is dropped on import. Nothing in the file
// identifies the gzip file but its compressed size, and there are no
// checksums.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gzindex_model.h"

namespace ek::gzindex {

namespace {

constexpr uint8_t kMagic[5] = {'G', 'Z', 'I', 'D', 'X'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 35;
constexpr size_t kPointSize = 18;

// Holds a malloc'ed block for the length of a call.
class Buffer {
  public:
    explicit Buffer(size_t size) : data_(static_cast<uint8_t *>(std::malloc(size))) {}
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    [[nodiscard]] uint8_t *get() const { return data_; }

  private:
    uint8_t *data_;
};

}  // namespace

bool is_peer_index_file(const uint8_t *data, size_t size) {
    return size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

int32_t write_peer_index_file(const Index &index, ek_stream *target) {
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    header[5] = kVersion;
    put_le(header + 7, index.file.size, 8);
    put_le(header + 15, index.uncompressed_size, 8);
    put_le(header + 23, std::min<uint64_t>(index.spacing, UINT32_MAX), 4);
    put_le(header + 27, kWindowSize, 4);
    put_le(header + 31, index.count(), 4);
    int32_t status = write_all(target, header, sizeof header, nullptr);
    for (size_t i = 0; status == EK_OK && i < index.count(); i++) {
        const Point &p = index.point(i);
        uint8_t at[kPointSize] = {};
        put_le(at, p.bits != 0 ? p.in + 1 : p.in, 8);
        put_le(at + 8, p.out, 8);
        at[16] = p.bits;
        at[17] = (p.flags & kMemberStart) != 0 ? 0 : 1;
        status = write_all(target, at, sizeof at, nullptr);
    }
    if (status != EK_OK)
        return status;
    // A window shorter than 32 KiB (a point early in a member) is padded in
    // front: inflate never reaches back past the member's start.
    Buffer raw(kWindowSize);
    Buffer padded(kWindowSize);
    if (raw.get() == nullptr || padded.get() == nullptr)
        return EK_MEM_ERROR;
    for (size_t i = 0; i < index.count(); i++) {
        if ((index.point(i).flags & kMemberStart) != 0)
            continue;
        const int32_t got = expand_window(index, i, raw.get());
        if (got < 0)
            return got;
        const auto size = static_cast<size_t>(got);
        std::memset(padded.get(), 0, kWindowSize - size);
        std::memcpy(padded.get() + (kWindowSize - size), raw.get(), size);
        status = write_all(target, padded.get(), kWindowSize, nullptr);
        if (status != EK_OK)
            return status;
    }
    return EK_OK;
}

int32_t parse_peer_index_file(const uint8_t *data, size_t size, Index &out) {
    if (size < kHeaderSize || !is_peer_index_file(data, size))
        return EK_DATA_ERROR;
    if (data[5] != kVersion)
        return EK_SUPPORT_ERROR;
    if (data[6] != 0 || get_le(data + 27, 4) != kWindowSize)
        return EK_DATA_ERROR;
    const uint64_t count = get_le(data + 31, 4);
    if (count > (size - kHeaderSize) / kPointSize)
        return EK_DATA_ERROR;
    uint64_t windows = 0;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t flag = data[kHeaderSize + i * kPointSize + 17];
        if (flag > 1)
            return EK_DATA_ERROR;
        windows += flag;
    }
    if (size - kHeaderSize - count * kPointSize != windows * kWindowSize)
        return EK_DATA_ERROR;

    Index parsed;
    parsed.file.size = get_le(data + 7, 8);
    parsed.uncompressed_size = get_le(data + 15, 8);
    parsed.spacing = std::clamp<uint64_t>(get_le(data + 23, 4), kMinSpacing, kMaxSpacing);
    parsed.complete = true;
    const uint8_t *window = data + kHeaderSize + count * kPointSize;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t *at = data + kHeaderSize + i * kPointSize;
        Point p;
        p.in = get_le(at, 8);
        p.out = get_le(at + 8, 8);
        p.bits = at[16];
        const bool has_window = at[17] != 0;
        if (p.bits > 7 || (p.bits != 0 && (p.in == 0 || !has_window)))
            return EK_DATA_ERROR;
        if (p.bits != 0)
            p.in -= 1;
        const uint8_t *raw = window;
        if (has_window) {
            window += kWindowSize;
            p.window_raw = kWindowSize;
        } else {
            p.flags = kMemberStart;
        }
        // The point at the end of the data starts no span.
        if (i > 0 && p.out >= parsed.uncompressed_size)
            continue;
        // Points at one offset (an empty member, a block boundary at the end
        // of a member): the last is where decoding goes on.
        const bool same = parsed.count() > 0 && parsed.point(parsed.count() - 1).out == p.out;
        if (same && !has_window) {
            parsed.replace_last(p);
            continue;
        }
        if (same)
            continue;
        if (!parsed.add_point(p, raw))
            return EK_MEM_ERROR;
    }
    if (!index_is_consistent(parsed))
        return EK_DATA_ERROR;
    out.swap(parsed);
    return EK_OK;
}

}  // namespace ek::gzindex
