// A raw deflate decoder (RFC 1951) that can start at any block of a stream,
// with or without the 32 KiB of output that came before (the window).
//
// Byte mode decodes as zlib does, given a dictionary for a start inside a
// stream: the same bytes or a failure where zlib fails. Placeholder mode
// needs no window: its output is 16-bit symbols, where 0..255 are bytes and
// kMarkerBase + k is "byte k of the unknown window", k = 0 being the byte
// kWindowSize before the start and k = kWindowSize - 1 the byte just before
// it. Once the previous output is known, resolve_markers() turns the symbols
// into bytes in one pass.
//
// Positions in the input are bit counts from the first byte given (byte * 8
// + bit, the bit counted from the least significant). The decoder does not
// resume inside a block: every call decodes whole blocks from a block
// header, and the caller holds the compressed data it may need.
#ifndef EK_GZIP_CHUNK_INFLATE_H
#define EK_GZIP_CHUNK_INFLATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ek::chunk {

constexpr size_t kWindowSize = 32768;
constexpr uint16_t kMarkerBase = 256;

enum class InflateStatus {
    kEnd,        // the final block ended; next_bit is the bit after it
    kStopped,    // a limit was reached at a block boundary; next_bit is the next header
    kNeedInput,  // the data ends inside the stream
    kCorrupt,    // the data is not deflate data (as zlib would fail on it)
    kNoMemory,
    // The output passed max_output inside a block, or the decoding was
    // cancelled: nothing is known of the block; next_bit is its start.
    kLimit,
};

// When to stop. A call always decodes at least one block; after each block
// it stops (kStopped) as soon as one of these holds.
struct InflateLimits {
    uint64_t stop_bit = UINT64_MAX;  // the next block starts at or after this bit
    size_t stop_output = SIZE_MAX;   // at least this many symbols were produced
    bool stop_when_known = false;    // placeholder mode: the window is known
    // Hard limits, looked at inside blocks too (kLimit): the output passes
    // max_output by at most kLimitSlack symbols, and a cancel flag set
    // from another thread ends the call within as many.
    size_t max_output = SIZE_MAX;
    const std::atomic<bool> *cancel = nullptr;
};
constexpr size_t kLimitSlack = size_t{1} << 17;

struct InflateResult {
    InflateStatus status = InflateStatus::kCorrupt;
    // kEnd, kStopped: where the decoding ended. Otherwise the start of the
    // block that failed.
    uint64_t next_bit = 0;
    size_t produced = 0;  // output symbols of this call, any dictionary not counted
    // Placeholder mode: no output at or after this position holds a marker,
    // so once produced - known_from >= kWindowSize the window of whatever
    // follows is known (zlib can take over with it as dictionary). Byte mode:
    // always 0.
    size_t known_from = 0;
    size_t blocks = 0;  // blocks decoded completely
};

struct Inflater;

// A decoder with its tables and output buffer (grown as needed, kept from
// call to call); null when memory runs out. delete frees it and clears the
// handle; null is ignored.
Inflater *inflater_create();
void inflater_delete(Inflater **inflater);

// Byte mode: decodes from start_bit, the output following dict (the last
// kWindowSize bytes of it count; may be null when dict_len is 0). A
// back-reference before the dictionary's start is corrupt data.
InflateResult inflate_bytes(Inflater *inflater, const uint8_t *in, size_t len, uint64_t start_bit,
                            const uint8_t *dict, size_t dict_len, const InflateLimits &limits);
// The bytes the last inflate_bytes call produced (result.produced of them).
const uint8_t *inflater_bytes(const Inflater *inflater);

// Placeholder mode: decodes from start_bit with an unknown window.
InflateResult inflate_symbols(Inflater *inflater, const uint8_t *in, size_t len, uint64_t start_bit,
                              const InflateLimits &limits);
// The symbols the last inflate_symbols call produced.
const uint16_t *inflater_symbols(const Inflater *inflater);

// Writes count bytes to out for count symbols, window being the window_len
// bytes of output just before the symbols' start (only the last kWindowSize
// count). False when a marker names a byte before the window's start: the
// data refers to output that does not exist, which is corrupt.
bool resolve_markers(const uint16_t *symbols, size_t count, const uint8_t *window,
                     size_t window_len, uint8_t *out);

}  // namespace ek::chunk

#endif  // EK_GZIP_CHUNK_INFLATE_H
