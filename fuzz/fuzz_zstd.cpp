// Zstandard frames read and written through the zstd stream module. An input
// either is compressed data to read, checked against libzstd's own streaming
// decoder over the same bytes, or plain data to compress and read back.
//
// Layout: flags (1 byte), seed (8 bytes), then per mode
//   read:       limit (2 bytes, used when flag 4 is set), the compressed bytes;
//   round trip: level, repeat (1 byte each), the plain bytes.
// Flags: 1 round trip, 2 short reads from the base, 4 a total_in_max limit.
#include <zstd.h>

#include <memory>

#include "ek/ek_stream_zstd.h"
#include "fuzz_support.h"

namespace {

using ek_fuzz::check_read_back;
using ek_fuzz::Input;
using ek_fuzz::MemStream;
using ek_fuzz::repeated;
using ek_fuzz::Rng;
using ek_fuzz::write_in_pieces;

constexpr size_t kOutputCap = 1 << 20;
constexpr int32_t kMaxRead = 70000;

struct Decoded {
    std::vector<uint8_t> out;
    bool ok = false;
    bool truncated = false;  // no error, but the input ended inside a frame
    bool capped = false;
};

// libzstd over the whole input, in output pieces of the given size: frames
// one after another, complete only when the last call finished a frame and
// flushed it.
Decoded reference_decode(const std::vector<uint8_t> &in, size_t cap, size_t piece_size) {
    Decoded d;
    // A fresh context each time, as the stream has: a reused one keeps the
    // buffers it grew for earlier inputs, and libzstd's verdict on a
    // malformed frame can depend on them.
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    ZSTD_DCtx *const dctx = context.get();
    FUZZ_CHECK(dctx != nullptr);
    ZSTD_inBuffer src{in.data(), in.size(), 0};
    std::vector<uint8_t> piece(piece_size);
    size_t last = 0;
    bool failed = false;
    while (!in.empty()) {
        ZSTD_outBuffer dst{piece.data(), piece.size(), 0};
        size_t r = ZSTD_decompressStream(dctx, &dst, &src);
        // Output written by a call that then failed counts too: a caller
        // reading in smaller pieces has had those bytes already.
        d.out.insert(d.out.end(), piece.data(), piece.data() + dst.pos);
        if (ZSTD_isError(r)) {
            failed = true;
            break;
        }
        last = r;
        if (src.pos == src.size && dst.pos < dst.size)
            break;
        if (d.out.size() >= cap) {
            d.capped = true;
            break;
        }
    }
    d.ok = !failed && last == 0;
    d.truncated = !failed && last != 0;
    return d;
}

Decoded stream_decode(const std::vector<uint8_t> &in, Rng &sizes, Rng *base_chunks,
                      int64_t total_in_max) {
    Decoded d;
    MemStream base(in);
    if (base_chunks != nullptr) {
        base.read_chunk = 40000;
        base.chunk_rng = base_chunks;
    }
    ek_stream *z = ek_stream_zstd_create(nullptr);
    FUZZ_CHECK(z != nullptr);
    if (total_in_max != 0)
        FUZZ_CHECK(ek_stream_zstd_set_prop_int64(z, EK_STREAM_PROP_TOTAL_IN_MAX, total_in_max) ==
                   EK_OK);
    FUZZ_CHECK(ek_stream_zstd_open(z, "", EK_OPEN_MODE_READ) == EK_OK);
    ek_stream_set_base(z, base.handle());

    std::vector<uint8_t> buffer(kMaxRead);
    int32_t status = 0;
    for (;;) {
        int32_t want = sizes.size(1, kMaxRead);
        int32_t n = ek_stream_read(z, buffer.data(), want);
        FUZZ_CHECK(n <= want);
        if (n <= 0) {
            status = n;
            break;
        }
        d.out.insert(d.out.end(), buffer.data(), buffer.data() + n);
        if (d.out.size() >= kOutputCap) {
            d.capped = true;
            break;
        }
    }
    int64_t value = 0;
    FUZZ_CHECK(ek_stream_zstd_get_prop_int64(z, EK_STREAM_PROP_TOTAL_IN, &value) == EK_OK);
    FUZZ_CHECK(value >= 0 && value <= static_cast<int64_t>(in.size()));
    if (total_in_max > 0)
        FUZZ_CHECK(value <= total_in_max);
    if (!d.capped) {
        if (status == 0) {
            d.ok = true;
            FUZZ_CHECK(ek_stream_read(z, buffer.data(), 1000) == 0);
            FUZZ_CHECK(ek_stream_zstd_get_prop_int64(z, EK_STREAM_PROP_TOTAL_OUT, &value) == EK_OK);
            FUZZ_CHECK(value == static_cast<int64_t>(d.out.size()));
        } else {
            // Corrupt data, or input that ends inside a frame; either way
            // the stream says why.
            FUZZ_CHECK(status == EK_DATA_ERROR || status == EK_BUF_ERROR);
            FUZZ_CHECK(ek_stream_zstd_error(z) != 0);
        }
    }
    ek_stream_zstd_close(z);
    ek_stream_zstd_delete(&z);
    FUZZ_CHECK(z == nullptr);
    return d;
}

// `limited`: the stream was given a total_in_max within the input's size.
// Reaching that limit is the caller's choice, so a frame it cuts reads as a
// clean end; a frame cut by the end of the data alone is an error.
void check_against_reference(const std::vector<uint8_t> &in, const Decoded &got,
                             const Decoded &want, bool limited) {
    size_t common = std::min(got.out.size(), want.out.size());
    FUZZ_CHECK(std::equal(got.out.begin(), got.out.begin() + static_cast<ptrdiff_t>(common),
                          want.out.begin()));
    if (got.capped || want.capped)
        return;
    if (in.empty()) {
        // No frame at all: an empty result, whether called an end or not.
        FUZZ_CHECK(got.out.empty());
        return;
    }
    FUZZ_CHECK(got.ok == (want.ok || (limited && want.truncated)));
    // After a failure only the common prefix is comparable: how much
    // libzstd writes before it notices depends on the sizes of the pieces.
    if (got.ok)
        FUZZ_CHECK(got.out == want.out);
}

void run_read(Input &input, uint8_t flags, uint64_t seed) {
    uint16_t limit = input.u16();
    std::vector<uint8_t> compressed = input.rest();
    Rng sizes(seed);
    Rng chunks(seed ^ 0x5555);
    int64_t total_in_max = (flags & 4) != 0 ? limit : 0;
    Decoded got = stream_decode(compressed, sizes, (flags & 2) ? &chunks : nullptr, total_in_max);
    // Reaching the limit ends the stream cleanly even where the data ends
    // at the same byte.
    bool limited = total_in_max > 0 && static_cast<size_t>(total_in_max) <= compressed.size();
    if (limited)
        compressed.resize(static_cast<size_t>(total_in_max));
    // libzstd's verdict on a malformed frame depends on the output window it
    // is offered: in one go it also checks the content size field, in small
    // pieces it may not, and some window sizes make it report that the
    // destination is too small (as the zstd program does for such a frame).
    // Where the verdicts differ, each is libzstd's own.
    Decoded whole = reference_decode(compressed, kOutputCap + kMaxRead, 65536);
    // The stream's reads may be a single byte; that window is tried only
    // when the verdicts differ and the output is small, as it is slow.
    for (const size_t piece_size : {size_t{61}, size_t{997}, size_t{1}}) {
        if (got.ok == whole.ok || (piece_size == 1 && whole.out.size() > 65536))
            break;
        Decoded pieces = reference_decode(compressed, kOutputCap + kMaxRead, piece_size);
        if (!whole.capped && !pieces.capped && whole.ok != pieces.ok && got.ok == pieces.ok)
            whole = pieces;
    }
    check_against_reference(compressed, got, whole, limited);
}

void run_round_trip(Input &input, uint8_t flags, uint64_t seed) {
    int32_t level = static_cast<int32_t>(input.u8() % 14) - 1;  // -1 to 12
    size_t repeat = 1 + input.u8() % 48;
    std::vector<uint8_t> plain = repeated(input.rest(), repeat);

    Rng sizes(seed);
    MemStream target;
    ek_stream *z = ek_stream_zstd_create(nullptr);
    FUZZ_CHECK(z != nullptr);
    FUZZ_CHECK(ek_stream_zstd_set_prop_int64(z, EK_STREAM_PROP_COMPRESS_LEVEL, level) == EK_OK);
    FUZZ_CHECK(ek_stream_zstd_open(z, "", EK_OPEN_MODE_WRITE) == EK_OK);
    ek_stream_set_base(z, target.handle());
    write_in_pieces(z, plain, sizes, kMaxRead);
    FUZZ_CHECK(ek_stream_zstd_close(z) == EK_OK);
    int64_t value = 0;
    FUZZ_CHECK(ek_stream_zstd_get_prop_int64(z, EK_STREAM_PROP_TOTAL_IN, &value) == EK_OK);
    FUZZ_CHECK(value == static_cast<int64_t>(plain.size()));
    FUZZ_CHECK(ek_stream_zstd_get_prop_int64(z, EK_STREAM_PROP_TOTAL_OUT, &value) == EK_OK);
    FUZZ_CHECK(value == static_cast<int64_t>(target.data.size()));
    ek_stream_zstd_delete(&z);

    Decoded want = reference_decode(target.data, plain.size() + kMaxRead, 65536);
    FUZZ_CHECK(want.ok && want.out == plain);
    Rng chunks(seed ^ 0xAAAA);
    Decoded got = stream_decode(target.data, sizes, (flags & 2) ? &chunks : nullptr, 0);
    check_read_back(got, plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input input(data, size);
    uint8_t flags = input.u8();
    uint64_t seed = input.u64();
    if ((flags & 1) != 0)
        run_round_trip(input, flags, seed);
    else
        run_read(input, flags, seed);
    return 0;
}
