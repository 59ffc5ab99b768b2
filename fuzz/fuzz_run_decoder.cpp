// The run decoders (zlib's and ISA-L's) against zlib's own walk of the
// block boundaries, on arbitrary raw deflate data fed a byte at a time:
// wherever a decoder says it stands between two blocks, zlib's walk has a
// boundary there with the same output before it; on data zlib decodes
// whole, each decoder gives the same bytes and CRC-32.
//
// Input layout: the deflate data.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "ek/ek_gzindex_decoder.h"
#include "ek/ek_gzindex_isal.h"
#include "fuzz_support.h"

namespace {

// zlib's output, its block boundaries (bit -> output before it) as far as
// it decoded without an error, and whether it ended the stream.
struct Walk {
    std::vector<uint8_t> out;
    std::map<uint64_t, size_t> boundaries;
    bool ok = false;
};

Walk walk(const uint8_t *data, size_t size) {
    Walk w;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        std::abort();
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t buffer[1 << 15];
    w.boundaries[0] = 0;
    for (;;) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        const int ret = inflate(&z, Z_BLOCK);
        w.out.insert(w.out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        const uint64_t bit =
            uint64_t(size - z.avail_in) * 8 - (static_cast<unsigned>(z.data_type) & 7u);
        if (ret == Z_STREAM_END) {
            w.ok = true;
            break;
        }
        if (ret != Z_OK)
            break;
        if ((z.data_type & 192) == 128)
            w.boundaries[bit] = w.out.size();
        if (z.avail_in == 0 && z.avail_out != 0)
            break;  // the data ends inside a block
    }
    inflateEnd(&z);
    return w;
}

void check(const ek_gzindex_run_decoder *table, const uint8_t *data, size_t size, const Walk &w) {
    void *state = table->create();
    FUZZ_CHECK(state != nullptr);
    std::vector<uint8_t> out;
    ek_gzindex_run run{};
    bool failed = false;
    for (size_t at = 0; at < size && run.final_done == 0 && !failed; at++) {
        // A byte at a time, with room enough for a byte's worth of output
        // (a byte of data expands to at most 258 x 8 bytes), looped on.
        bool first_call = true;
        while (first_call || run.produced == run.out_len) {
            const size_t had = out.size();
            out.resize(had + 4096);
            run.in = data + at;
            run.in_len = first_call ? 1 : 0;
            run.out = out.data() + had;
            run.out_len = 4096;
            run.start = at == 0 && first_call ? 1 : 0;
            first_call = false;
            const int32_t status = table->decode(state, &run);
            if (status != EK_OK) {
                out.resize(had);
                failed = true;
                break;
            }
            out.resize(had + run.produced);
            if (run.final_done != 0)
                break;
        }
        if (failed || run.between == 0 || run.final_done != 0)
            continue;
        const auto it = w.boundaries.find(run.boundary);
        // Past zlib's last good boundary the data is corrupt for zlib; where
        // both still decode, the boundaries must agree.
        if (w.boundaries.empty() || run.boundary > w.boundaries.rbegin()->first)
            continue;
        FUZZ_CHECK(it != w.boundaries.end());
        FUZZ_CHECK(it->second == out.size());
    }
    if (w.ok) {
        FUZZ_CHECK(!failed && run.final_done != 0);
        FUZZ_CHECK(out == w.out);
        FUZZ_CHECK(run.crc == crc32_z(0, w.out.data(), w.out.size()));
    }
    table->destroy(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 65536)
        return 0;
    const Walk w = walk(data, size);
    check(ek_gzindex_run_decoder_zlib(), data, size, w);
    check(ek_gzindex_run_decoder_isal(), data, size, w);
    return 0;
}
