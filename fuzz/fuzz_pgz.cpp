// Plain data compressed by the parallel gzip writer with a fuzzed thread
// count, block size and level, written in pieces of random sizes: zlib must
// read the member back to the data, and one thread must give the same bytes.
//
// Layout: threads, block, level (1 byte each), repeat (2 bytes), seed
// (8 bytes), then the plain bytes, written repeat + 1 times over.
#include <zlib.h>

#include "ek/ek_stream_pgz.h"
#include "fuzz_support.h"

namespace {

// Plain data past this is cut: a few KB repeated must stay quick to deflate.
constexpr size_t kPlainCap = 256 << 10;

std::vector<uint8_t> compress(const std::vector<uint8_t> &plain, int64_t threads, int64_t block,
                              int64_t level, uint64_t seed) {
    ek_fuzz::MemStream base;
    ek_stream *pgz = ek_stream_pgz_create(nullptr);
    FUZZ_CHECK(pgz != nullptr);
    FUZZ_CHECK(ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_THREADS, threads) == EK_OK);
    FUZZ_CHECK(ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_BLOCK_SIZE, block) == EK_OK);
    FUZZ_CHECK(ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_COMPRESS_LEVEL, level) == EK_OK);
    FUZZ_CHECK(ek_stream_pgz_open(pgz, nullptr, EK_OPEN_MODE_WRITE) == EK_OK);
    ek_stream_set_base(pgz, base.handle());
    ek_fuzz::Rng sizes(seed);
    ek_fuzz::write_in_pieces(pgz, plain, sizes, static_cast<int32_t>(3 * block));
    FUZZ_CHECK(ek_stream_close(pgz) == EK_OK);
    int64_t total = -1;
    FUZZ_CHECK(ek_stream_pgz_get_prop_int64(pgz, EK_STREAM_PROP_TOTAL_IN, &total) == EK_OK);
    FUZZ_CHECK(total == static_cast<int64_t>(plain.size()));
    FUZZ_CHECK(ek_stream_pgz_get_prop_int64(pgz, EK_STREAM_PROP_TOTAL_OUT, &total) == EK_OK);
    FUZZ_CHECK(total == static_cast<int64_t>(base.data.size()));
    ek_stream_pgz_delete(&pgz);
    return base.data;
}

// zlib's inflate of one whole gzip member; the member must end exactly at
// the end of the bytes.
std::vector<uint8_t> inflate_member(const std::vector<uint8_t> &gz, size_t expected) {
    z_stream z{};
    FUZZ_CHECK(inflateInit2(&z, 31) == Z_OK);
    std::vector<uint8_t> out(expected + 1);
    z.next_in = const_cast<Bytef *>(gz.data());
    z.avail_in = static_cast<uInt>(gz.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    FUZZ_CHECK(inflate(&z, Z_FINISH) == Z_STREAM_END);
    FUZZ_CHECK(z.avail_in == 0);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ek_fuzz::Input in(data, size);
    const int64_t threads = 1 + in.u8() % 8;
    const int64_t block = EK_STREAM_PGZ_MIN_BLOCK + (in.u8() % 4) * 16384;
    const int64_t level = static_cast<int64_t>(in.u8() % 11) - 1;
    const size_t repeat = in.u16();
    const uint64_t seed = in.u64();
    std::vector<uint8_t> plain = ek_fuzz::repeated(in.rest(), repeat + 1);
    if (plain.size() > kPlainCap)
        plain.resize(kPlainCap);

    const std::vector<uint8_t> gz = compress(plain, threads, block, level, seed);
    FUZZ_CHECK(inflate_member(gz, plain.size()) == plain);
    if (threads != 1)
        FUZZ_CHECK(compress(plain, 1, block, level, seed + 1) == gz);
    return 0;
}
