// The body of the two deflate-stream targets (gzip and raw deflate). An input
// either is compressed data to read, checked against zlib's own inflate of
// the same bytes, or plain data to compress through the stream and read back.
//
// Layout: flags (1 byte), seed (8 bytes), then per mode
//   read:       limit (2 bytes, used when flag 4 is set), the compressed bytes;
//   round trip: level, window, repeat (1 byte each), the plain bytes.
// Flags: 1 round trip, 2 short reads from the base, 4 a total_in_max limit.
#ifndef EK_FUZZ_ZLIB_COMMON_H
#define EK_FUZZ_ZLIB_COMMON_H

#include <zlib.h>

#include "ek/ek_stream_zlib.h"
#include "fuzz_support.h"

namespace ek_fuzz {

// Inflated output is followed only this far; a few KB of input can expand a
// thousandfold.
constexpr size_t kOutputCap = 1 << 20;
constexpr int32_t kMaxRead = 70000;

struct Decoded {
    std::vector<uint8_t> out;
    bool ok = false;      // reached the end of the compressed data cleanly
    bool capped = false;  // stopped at kOutputCap; ok and the tail are unknown
};

// zlib's inflate over the whole input at once: the expected result.
inline Decoded reference_inflate(const std::vector<uint8_t> &in, int window_bits, size_t cap) {
    Decoded d;
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, window_bits) == Z_OK);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    std::vector<uint8_t> piece(65536);
    for (;;) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        int r = inflate(&z, Z_NO_FLUSH);
        d.out.insert(d.out.end(), piece.data(), z.next_out);
        if (r == Z_STREAM_END) {
            d.ok = true;
            break;
        }
        if (r != Z_OK)
            break;  // corrupt, or Z_BUF_ERROR: the input ended early
        if (d.out.size() >= cap) {
            d.capped = true;
            break;
        }
    }
    inflateEnd(&z);
    return d;
}

// Reads the compressed bytes through a deflate stream with random caller
// sizes, checking each result on the way.
inline Decoded stream_inflate(const std::vector<uint8_t> &in, int32_t window_bits, Rng &sizes,
                              Rng *base_chunks, int64_t total_in_max) {
    Decoded d;
    MemStream base(in);
    if (base_chunks != nullptr) {
        base.read_chunk = 40000;
        base.chunk_rng = base_chunks;
    }
    ek_stream *z = ek_stream_zlib_create(nullptr);
    FUZZ_CHECK(z != nullptr);
    FUZZ_CHECK(ek_stream_zlib_set_prop_int64(z, EK_STREAM_PROP_COMPRESS_WINDOW, window_bits) ==
               EK_OK);
    if (total_in_max != 0)
        FUZZ_CHECK(ek_stream_zlib_set_prop_int64(z, EK_STREAM_PROP_TOTAL_IN_MAX, total_in_max) ==
                   EK_OK);
    FUZZ_CHECK(ek_stream_zlib_open(z, "", EK_OPEN_MODE_READ) == EK_OK);
    ek_stream_set_base(z, base.handle());

    std::vector<uint8_t> buffer(kMaxRead);
    const int32_t status = ek_fuzz::read_in_pieces(z, buffer, sizes, kOutputCap, d);

    int64_t value = 0;
    FUZZ_CHECK(ek_stream_zlib_get_prop_int64(z, EK_STREAM_PROP_TOTAL_IN, &value) == EK_OK);
    FUZZ_CHECK(value >= 0 && value <= static_cast<int64_t>(in.size()));
    if (total_in_max > 0)
        FUZZ_CHECK(value <= total_in_max);
    if (!d.capped) {
        if (status == 0) {
            // A clean end stays an end, and the counters agree with the data.
            d.ok = true;
            FUZZ_CHECK(ek_stream_read(z, buffer.data(), 1000) == 0);
            FUZZ_CHECK(ek_stream_zlib_get_prop_int64(z, EK_STREAM_PROP_TOTAL_OUT, &value) == EK_OK);
            FUZZ_CHECK(value == static_cast<int64_t>(d.out.size()));
            FUZZ_CHECK(ek_stream_zlib_error(z) == 0);
        } else {
            // zlib's codes (the base never fails here), saved, and sticky.
            FUZZ_CHECK(status == Z_STREAM_ERROR || status == Z_DATA_ERROR ||
                       status == Z_MEM_ERROR || status == Z_BUF_ERROR);
            FUZZ_CHECK(ek_stream_zlib_error(z) == status);
            FUZZ_CHECK(ek_stream_read(z, buffer.data(), 1000) < 0);
        }
    }
    int32_t closed = ek_stream_zlib_close(z);
    if (!d.capped)
        FUZZ_CHECK(closed == (d.ok ? EK_OK : EK_CLOSE_ERROR));
    ek_stream_zlib_delete(&z);
    FUZZ_CHECK(z == nullptr);
    return d;
}

// What the stream read must agree with the reference: the same bytes as far
// as both went, and success exactly when zlib reached the end.
inline void check_against_reference(const Decoded &got, const Decoded &want) {
    size_t common = std::min(got.out.size(), want.out.size());
    FUZZ_CHECK(std::equal(got.out.begin(), got.out.begin() + static_cast<ptrdiff_t>(common),
                          want.out.begin()));
    if (got.capped || want.capped)
        return;
    FUZZ_CHECK(got.ok == want.ok);
    if (got.ok)
        FUZZ_CHECK(got.out == want.out);
    // A failed read hides the bytes inflated during it, never more than
    // zlib produced.
    FUZZ_CHECK(got.out.size() <= want.out.size());
}

inline void run_read(Input &input, uint8_t flags, int32_t window_bits, uint64_t seed) {
    uint16_t limit = input.u16();
    std::vector<uint8_t> compressed = input.rest();
    Rng sizes(seed);
    Rng chunks(seed ^ 0x5555);
    int64_t total_in_max = (flags & 4) != 0 ? limit : 0;
    Decoded got = stream_inflate(compressed, window_bits, sizes, (flags & 2) ? &chunks : nullptr,
                                 total_in_max);
    // A limit makes the stream see only the first total_in_max bytes.
    if (total_in_max > 0 && static_cast<size_t>(total_in_max) < compressed.size())
        compressed.resize(static_cast<size_t>(total_in_max));
    check_against_reference(got, reference_inflate(compressed, window_bits, kOutputCap + kMaxRead));
}

inline void run_round_trip(Input &input, uint8_t flags, bool gzip, uint64_t seed) {
    int32_t level = static_cast<int32_t>(input.u8() % 11) - 1;  // -1 (default) to 9
    int32_t window = 9 + input.u8() % 7;                        // 9 to 15
    int32_t window_bits = gzip ? window + 16 : -window;
    size_t repeat = 1 + input.u8() % 48;
    std::vector<uint8_t> plain = repeated(input.rest(), repeat);

    Rng sizes(seed);
    MemStream target;
    ek_stream *z = ek_stream_zlib_create(nullptr);
    FUZZ_CHECK(z != nullptr);
    FUZZ_CHECK(ek_stream_zlib_set_prop_int64(z, EK_STREAM_PROP_COMPRESS_WINDOW, window_bits) ==
               EK_OK);
    FUZZ_CHECK(ek_stream_zlib_set_prop_int64(z, EK_STREAM_PROP_COMPRESS_LEVEL, level) == EK_OK);
    FUZZ_CHECK(ek_stream_zlib_open(z, "", EK_OPEN_MODE_WRITE) == EK_OK);
    ek_stream_set_base(z, target.handle());
    write_in_pieces(z, plain, sizes, kMaxRead);
    FUZZ_CHECK(ek_stream_zlib_close(z) == EK_OK);
    int64_t value = 0;
    FUZZ_CHECK(ek_stream_zlib_get_prop_int64(z, EK_STREAM_PROP_TOTAL_IN, &value) == EK_OK);
    FUZZ_CHECK(value == static_cast<int64_t>(plain.size()));
    FUZZ_CHECK(ek_stream_zlib_get_prop_int64(z, EK_STREAM_PROP_TOTAL_OUT, &value) == EK_OK);
    FUZZ_CHECK(value == static_cast<int64_t>(target.data.size()));
    ek_stream_zlib_delete(&z);

    // zlib reads back exactly what went in, and so does the stream.
    Decoded want = reference_inflate(target.data, window_bits, plain.size() + kMaxRead);
    FUZZ_CHECK(want.ok && want.out == plain);
    Rng chunks(seed ^ 0xAAAA);
    Decoded got =
        stream_inflate(target.data, window_bits, sizes, (flags & 2) ? &chunks : nullptr, 0);
    check_read_back(got, plain);
}

inline void run_zlib_target(const uint8_t *data, size_t size, bool gzip) {
    Input input(data, size);
    uint8_t flags = input.u8();
    uint64_t seed = input.u64();
    if ((flags & 1) != 0)
        run_round_trip(input, flags, gzip, seed);
    else
        run_read(input, flags, gzip ? 31 : -15, seed);
}

}  // namespace ek_fuzz

#endif  // EK_FUZZ_ZLIB_COMMON_H
