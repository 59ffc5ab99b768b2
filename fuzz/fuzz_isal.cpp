// The ISA-L stream against zlib's own inflate of the same bytes: gzip (every
// member, then trailing bytes), zlib or raw deflate data read through the
// stream with random read sizes, and zlib run over the same input by the
// same member rules. Where zlib accepts, the stream must give the same bytes
// and counts; where they disagree on acceptance, it is a finding.
//
// Layout: flags (1 byte), seed (8 bytes), window (1 byte: 0 gzip, 1 zlib,
// 2 raw deflate, by its value modulo 3), limit (2 bytes, used when flag 4 is
// set), then the compressed bytes.
// Flags: 2 short reads from the base, 4 a total_in_max limit.
//
// Accepted differences between the two decoders, both from one cause: zlib
// refuses a block whose Huffman code lengths do not make a complete code
// ("invalid code lengths set", "invalid literal/lengths set", "invalid
// distances set") before decoding any of it, while ISA-L decodes such a
// block as far as the symbols it meets are defined.
// - ISA-L may accept data that zlib refuses for such a code; then its bytes
//   must agree with everything zlib gave before the block. With gzip and
//   zlib data the checksum still has to match, so this is seen only where
//   the fuzzer made the block and the checksum agree (or raw deflate data).
// - On data both refuse, ISA-L may hand out more bytes before its error than
//   zlib did. The bytes both produced must still agree.
#include <zlib.h>

#include <cstring>

#include "ek/ek_stream_isal.h"
#include "fuzz_support.h"

namespace {

using ek_fuzz::Input;
using ek_fuzz::MemStream;
using ek_fuzz::Rng;

// Inflated output is followed only this far; a few KB of input can expand a
// thousandfold.
constexpr size_t kOutputCap = 1 << 20;
constexpr int32_t kMaxRead = 70000;

struct Decoded {
    std::vector<uint8_t> out;
    bool ok = false;      // reached a clean end
    bool capped = false;  // stopped at the output cap; ok and the counts are unknown
    int64_t total_in = 0;
    int64_t trailing = 0;
    bool code_refused = false;  // zlib refused a block's Huffman code
};

// Whether zlib's message names a Huffman code it refused to build.
bool refused_code(const char *msg) {
    if (msg == nullptr)
        return false;
    for (const char *what :
         {"invalid code lengths set", "invalid literal/lengths set", "invalid distances set"})
        if (std::strcmp(msg, what) == 0)
            return true;
    return false;
}

// zlib over the whole input: with gzip, member after member while the bytes
// after a member begin with the magic; the rest, if any, is trailing.
Decoded reference(const std::vector<uint8_t> &in, int window_bits) {
    Decoded d;
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, window_bits) == Z_OK);
    z.next_in = const_cast<Bytef *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    std::vector<uint8_t> piece(65536);
    for (;;) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        d.out.insert(d.out.end(), piece.data(), z.next_out);
        if (d.out.size() >= kOutputCap) {
            d.capped = true;
            break;
        }
        if (r == Z_STREAM_END) {
            d.total_in = static_cast<int64_t>(in.size() - z.avail_in);
            const bool next_member = window_bits == 31 && z.avail_in >= 2 && z.next_in[0] == 0x1f &&
                                     z.next_in[1] == 0x8b;
            if (next_member) {
                FUZZ_CHECK(inflateReset(&z) == Z_OK);
                continue;
            }
            d.ok = true;
            if (window_bits == 31)
                d.trailing = z.avail_in;
            break;
        }
        if (r != Z_OK) {
            // Corrupt, or the input ended early.
            d.code_refused = refused_code(z.msg);
            break;
        }
    }
    inflateEnd(&z);
    return d;
}

Decoded through_stream(const std::vector<uint8_t> &in, int32_t window_bits, Rng &sizes,
                       Rng *base_chunks, int64_t total_in_max) {
    Decoded d;
    MemStream base(in);
    if (base_chunks != nullptr) {
        base.read_chunk = 40000;
        base.chunk_rng = base_chunks;
    }
    ek_stream *s = ek_stream_isal_create(nullptr);
    FUZZ_CHECK(s != nullptr);
    FUZZ_CHECK(ek_stream_isal_set_prop_int64(s, EK_STREAM_PROP_COMPRESS_WINDOW, window_bits) ==
               EK_OK);
    FUZZ_CHECK(ek_stream_isal_set_prop_int64(s, EK_STREAM_PROP_TOTAL_IN_MAX, total_in_max) ==
               EK_OK);
    FUZZ_CHECK(ek_stream_isal_open(s, "", EK_OPEN_MODE_READ) == EK_OK);
    ek_stream_set_base(s, base.handle());

    std::vector<uint8_t> buffer(kMaxRead);
    const int32_t status = ek_fuzz::read_in_pieces(s, buffer, sizes, kOutputCap, d);

    int64_t value = 0;
    FUZZ_CHECK(ek_stream_isal_get_prop_int64(s, EK_STREAM_PROP_TOTAL_IN, &value) == EK_OK);
    d.total_in = value;
    FUZZ_CHECK(ek_stream_isal_get_prop_int64(s, EK_STREAM_PROP_TRAILING_BYTES, &value) == EK_OK);
    d.trailing = value;
    FUZZ_CHECK(d.total_in >= 0 && d.trailing >= 0);
    FUZZ_CHECK(d.total_in + d.trailing <= static_cast<int64_t>(in.size()));
    if (total_in_max > 0)
        FUZZ_CHECK(d.total_in + d.trailing <= total_in_max);
    FUZZ_CHECK(static_cast<int64_t>(base.position) <= static_cast<int64_t>(in.size()));
    if (!d.capped) {
        if (status == 0) {
            // A clean end stays an end, and the counters agree with the data.
            d.ok = true;
            FUZZ_CHECK(ek_stream_read(s, buffer.data(), 1000) == 0);
            FUZZ_CHECK(ek_stream_isal_get_prop_int64(s, EK_STREAM_PROP_TOTAL_OUT, &value) == EK_OK);
            FUZZ_CHECK(value == static_cast<int64_t>(d.out.size()));
            FUZZ_CHECK(ek_stream_isal_error(s) == 0);
        } else {
            // Truncation or corruption (the base never fails here), with
            // ISA-L's code saved, and sticky.
            const int32_t error = ek_stream_isal_error(s);
            FUZZ_CHECK(status == EK_BUF_ERROR || status == EK_DATA_ERROR);
            FUZZ_CHECK(status == EK_BUF_ERROR ? error == ISAL_END_INPUT
                                              : error < 0 || error == ISAL_NEED_DICT);
            FUZZ_CHECK(ek_stream_read(s, buffer.data(), 1000) == status);
        }
    }
    const int32_t closed = ek_stream_isal_close(s);
    if (!d.capped)
        FUZZ_CHECK(closed == (d.ok ? EK_OK : EK_CLOSE_ERROR));
    ek_stream_isal_delete(&s);
    FUZZ_CHECK(s == nullptr);
    return d;
}

void check_against_reference(const Decoded &got, const Decoded &want) {
    const size_t common = std::min(got.out.size(), want.out.size());
    FUZZ_CHECK(std::equal(got.out.begin(), got.out.begin() + static_cast<ptrdiff_t>(common),
                          want.out.begin()));
    if (got.capped || want.capped)
        return;
    if (got.ok && !want.ok) {
        FUZZ_CHECK(want.code_refused);
        return;
    }
    FUZZ_CHECK(got.ok == want.ok);
    if (got.ok) {
        FUZZ_CHECK(got.out == want.out);
        FUZZ_CHECK(got.total_in == want.total_in);
        FUZZ_CHECK(got.trailing == want.trailing);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input input(data, size);
    const uint8_t flags = input.u8();
    const uint64_t seed = input.u64();
    constexpr int32_t kWindows[] = {31, 15, -15};
    const int32_t window_bits = kWindows[input.u8() % 3];
    const uint16_t limit = input.u16();
    std::vector<uint8_t> compressed = input.rest();

    Rng sizes(seed);
    Rng chunks(seed ^ 0x5555);
    const int64_t total_in_max = (flags & 4) != 0 ? limit : 0;
    const Decoded got = through_stream(compressed, window_bits, sizes,
                                       (flags & 2) != 0 ? &chunks : nullptr, total_in_max);
    // A limit makes the stream see only the first total_in_max bytes.
    if (total_in_max > 0 && static_cast<size_t>(total_in_max) < compressed.size())
        compressed.resize(static_cast<size_t>(total_in_max));
    check_against_reference(got, reference(compressed, window_bits));
    return 0;
}
