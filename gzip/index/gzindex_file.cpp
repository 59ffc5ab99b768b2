// The library's own index file: the layout is documented byte by byte in
// docs/gzindex-format.md; the offsets below are those of that table.

#include <zlib.h>

#include <cstring>

#include "gzindex_model.h"

namespace ek::gzindex {

namespace {

// Only these eight bytes identify the format: is_index_file checks nothing else, and
// parse_index_file checks them before anything else.
constexpr uint8_t kMagic[8] = {'E', 'K', 'G', 'Z', 'I', 'N', 'D', 'X'};
// parse_index_file reports any other version as EK_SUPPORT_ERROR rather than EK_DATA_ERROR,
// because the file may be well formed for a version this code does not read.
constexpr uint32_t kVersion = 1;
// This is the only defined header flag; parse_index_file rejects a file with any other bit set.
constexpr uint32_t kFlagComplete = 1;
// The layout is a 64-byte header, then count points of 32 bytes each, then all window bytes, then
// a 4-byte CRC-32 of everything before it.
constexpr size_t kHeaderSize = 64;
constexpr size_t kPointSize = 32;
constexpr size_t kTrailerSize = 4;

// Header fields.
constexpr size_t kAtVersion = 8;
constexpr size_t kAtFlags = 12;
constexpr size_t kAtSpacing = 16;
constexpr size_t kAtCompressed = 24;
constexpr size_t kAtUncompressed = 32;
constexpr size_t kAtHeadCrc = 40;
constexpr size_t kAtTailCrc = 44;
constexpr size_t kAtCount = 48;
constexpr size_t kAtWindowSize = 52;
constexpr size_t kAtWindowsLength = 56;
static_assert(kAtWindowsLength + 8 == kHeaderSize, "the header ends with the windows' length");

// Point fields, from the point's first byte.
constexpr size_t kPtIn = 0;
constexpr size_t kPtOut = 8;
constexpr size_t kPtSpanCrc = 16;
constexpr size_t kPtWindowLen = 20;
constexpr size_t kPtWindowRaw = 24;
constexpr size_t kPtBits = 28;
constexpr size_t kPtFlags = 29;
constexpr size_t kPtReserved = 30;
static_assert(kPtReserved + 2 == kPointSize, "a point ends with its reserved field");

}  // namespace

bool is_index_file(const uint8_t *data, size_t size) {
    return size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

// The writer keeps one running CRC over the header, the points and the windows, in that order; the
// trailer itself is written with a null CRC pointer so that it is not summed.
int32_t write_index_file(const Index &index, ek_stream *target) {
    uint32_t crc = 0;
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    put_le(header + kAtVersion, kVersion, 4);
    put_le(header + kAtFlags, index.complete ? kFlagComplete : 0, 4);
    put_le(header + kAtSpacing, index.spacing, 8);
    put_le(header + kAtCompressed, index.file.size, 8);
    // An incomplete index stores 0 here, and parse_index_file rejects an incomplete index with any
    // other value.
    put_le(header + kAtUncompressed, index.complete ? index.uncompressed_size : 0, 8);
    put_le(header + kAtHeadCrc, index.file.head_crc, 4);
    put_le(header + kAtTailCrc, index.file.tail_crc, 4);
    put_le(header + kAtCount, index.count(), 4);
    put_le(header + kAtWindowSize, kWindowSize, 4);
    // This total must equal exactly the bytes after the point records, because parse_index_file
    // checks windows == body - header - count * 32.
    uint64_t windows = 0;
    for (size_t i = 0; i < index.count(); i++)
        windows += index.point(i).window_len;
    put_le(header + kAtWindowsLength, windows, 8);
    int32_t status = write_all(target, header, sizeof header, &crc);

    // The buffer holds 256 records (8 KiB), so each base write carries up to 256 points; the
    // memset leaves the reserved field and any unused bytes at zero.
    uint8_t points[kPointSize * 256];
    for (size_t first = 0; status == EK_OK && first < index.count(); first += 256) {
        size_t n = 0;
        for (; n < 256 && first + n < index.count(); n++) {
            const Point &p = index.point(first + n);
            uint8_t *at = points + n * kPointSize;
            std::memset(at, 0, kPointSize);
            put_le(at + kPtIn, p.in, 8);
            put_le(at + kPtOut, p.out, 8);
            put_le(at + kPtSpanCrc, p.span_crc, 4);
            put_le(at + kPtWindowLen, p.window_len, 4);
            put_le(at + kPtWindowRaw, p.window_raw, 4);
            at[kPtBits] = p.bits;
            at[kPtFlags] = p.flags;
        }
        status = write_all(target, points, n * kPointSize, &crc);
    }
    // Windows go out back to back in point order, and window_at is not stored, so the parser
    // recovers each window's place by walking the window lengths in the same order.
    for (size_t i = 0; status == EK_OK && i < index.count(); i++) {
        const Point &p = index.point(i);
        status = write_all(target, index.windows() + p.window_at, p.window_len, &crc);
    }
    // After a failed write no trailer is written, so the target never ends with a valid CRC.
    if (status != EK_OK)
        return status;
    uint8_t trailer[kTrailerSize];
    put_le(trailer, crc, 4);
    return write_all(target, trailer, sizeof trailer, nullptr);
}

// The result is built in a local Index and swapped into out only at the end, so out is left
// unchanged on every error.
int32_t parse_index_file(const uint8_t *data, size_t size, Index &out) {
    if (size < kHeaderSize + kTrailerSize || !is_index_file(data, size))
        return EK_DATA_ERROR;
    if (get_le(data + kAtVersion, 4) != kVersion)
        return EK_SUPPORT_ERROR;
    const size_t body = size - kTrailerSize;
    // The CRC is checked before any field is trusted, so a damaged count or length is caught here
    // first.
    if (crc32_z(0, data, body) != get_le(data + body, 4))
        return EK_DATA_ERROR;
    const uint64_t flags = get_le(data + kAtFlags, 4);
    const uint64_t count = get_le(data + kAtCount, 4);
    const uint64_t windows = get_le(data + kAtWindowsLength, 8);
    if ((flags & ~uint64_t{kFlagComplete}) != 0 || get_le(data + kAtWindowSize, 4) != kWindowSize)
        return EK_DATA_ERROR;
    // The count is bounded before the multiply so that count * 32 cannot overflow; for example,
    // with body 228 at most 5 points fit, and with count 2 the windows must total exactly 100.
    if (count > (body - kHeaderSize) / kPointSize ||
        windows != body - kHeaderSize - count * kPointSize)
        return EK_DATA_ERROR;

    Index parsed;
    parsed.spacing = get_le(data + kAtSpacing, 8);
    parsed.file.size = get_le(data + kAtCompressed, 8);
    parsed.file.head_crc = static_cast<uint32_t>(get_le(data + kAtHeadCrc, 4));
    parsed.file.tail_crc = static_cast<uint32_t>(get_le(data + kAtTailCrc, 4));
    parsed.fingerprinted = true;
    parsed.complete = (flags & kFlagComplete) != 0;
    parsed.uncompressed_size = get_le(data + kAtUncompressed, 8);
    if (!parsed.complete && parsed.uncompressed_size != 0)
        return EK_DATA_ERROR;

    const uint8_t *window = data + kHeaderSize + count * kPointSize;
    uint64_t window_left = windows;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t *at = data + kHeaderSize + i * kPointSize;
        Point p;
        p.in = get_le(at + kPtIn, 8);
        p.out = get_le(at + kPtOut, 8);
        p.span_crc = static_cast<uint32_t>(get_le(at + kPtSpanCrc, 4));
        const uint64_t window_len = get_le(at + kPtWindowLen, 4);
        const uint64_t window_raw = get_le(at + kPtWindowRaw, 4);
        p.bits = at[kPtBits];
        p.flags = at[kPtFlags];
        // Keeping window_len within window_left keeps the window pointer inside the body; the
        // reserved bytes must be zero.
        if (get_le(at + kPtReserved, 2) != 0 || window_len > window_left ||
            window_raw > kWindowSize)
            return EK_DATA_ERROR;
        p.window_len = static_cast<uint32_t>(window_len);
        p.window_raw = static_cast<uint32_t>(window_raw);
        if (!parsed.add_point_compressed(p, window))
            return EK_MEM_ERROR;
        window += window_len;
        window_left -= window_len;
    }
    // Any window bytes that no point claims make the file invalid, even when each point's window
    // fits.
    if (window_left != 0 || !index_is_consistent(parsed))
        return EK_DATA_ERROR;
    out.swap(parsed);
    return EK_OK;
}

}  // namespace ek::gzindex
