// The run decoders against zlib's own walk of the block boundaries: on
// streams of every block kind (dynamic, fixed, stored, empty blocks from
// flushes), a decoder that says it stands between two blocks must stand at
// a true boundary with exactly the output before it, whether fed a byte at
// a time from the start or, from a boundary with its window, up to the byte
// that holds a later boundary (where it mostly stops); zlib's table sees
// every boundary; corrupt input and bad arguments fail.

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "ek/ek_gzindex_decoder.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#endif
#include "sample_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<const ek_gzindex_run_decoder *> tables() {
    return {
        ek_gzindex_run_decoder_zlib(),
#ifdef EK_HAVE_ISAL
        ek_gzindex_run_decoder_isal(),
#endif
    };
}

// Raw deflate of `input` at `level` with `strategy`, flushing with `flush`
// every `every` bytes (never when 0).
Bytes deflate_raw(const Bytes &input, int level, int strategy, int flush, size_t every) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, input.size()) + input.size() / 8 + 4096);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    while (at < input.size()) {
        const size_t n = every == 0 ? input.size() - at : std::min(every, input.size() - at);
        z.next_in = const_cast<Bytef *>(input.data() + at);
        z.avail_in = static_cast<uInt>(n);
        at += n;
        EXPECT_EQ(deflate(&z, every == 0 ? Z_NO_FLUSH : flush), Z_OK);
    }
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Stream {
    const char *name;
    Bytes deflate;
    Bytes output;
};

std::vector<Stream> streams() {
    const Bytes text = ek_test::sample_bytes(400000, 3);
    const Bytes noise = ek_test::sample_bytes(100000, 4, ek_test::Sample::noise);
    return {
        {"dynamic6", deflate_raw(text, 6, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0), text},
        {"dynamic1_sync", deflate_raw(text, 1, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH, 30000), text},
        {"fixed_partial", deflate_raw(text, 6, Z_FIXED, Z_PARTIAL_FLUSH, 997), text},
        {"fixed_block", deflate_raw(text, 9, Z_FIXED, Z_BLOCK, 61), text},
        {"stored", deflate_raw(noise, 0, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH, 7000), noise},
        {"huffman_full", deflate_raw(text, 6, Z_HUFFMAN_ONLY, Z_FULL_FLUSH, 50000), text},
    };
}

// Every block boundary, as zlib walks them: bit -> output before it. The
// final block's end is one of them.
std::map<uint64_t, size_t> boundaries(const Bytes &deflate) {
    std::map<uint64_t, size_t> out;
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes sink(1 << 16);
    z.next_in = const_cast<Bytef *>(deflate.data());
    z.avail_in = static_cast<uInt>(deflate.size());
    out[0] = 0;
    for (;;) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        const int ret = inflate(&z, Z_BLOCK);
        const uint64_t bit =
            uint64_t(deflate.size() - z.avail_in) * 8 - (static_cast<unsigned>(z.data_type) & 7u);
        if (ret == Z_STREAM_END || (z.data_type & 192) == 128)
            out[bit] = z.total_out;
        if (ret == Z_STREAM_END)
            break;
        if (ret != Z_OK) {
            ADD_FAILURE() << "zlib " << ret;
            break;
        }
    }
    inflateEnd(&z);
    return out;
}

// One run on one state.
class RunState {
  public:
    explicit RunState(const ek_gzindex_run_decoder *table)
        : table_(table), state_(table->create()) {}
    ~RunState() { table_->destroy(state_); }
    RunState(const RunState &) = delete;
    RunState &operator=(const RunState &) = delete;

    // Gives in[from, to) (the first call starts the run at bit start_bit of
    // in, with the window), making room as asked; the last call's fields.
    int32_t give(const Bytes &in, size_t from, size_t to, uint64_t start_bit = 0,
                 const uint8_t *window = nullptr, size_t window_len = 0) {
        bool first_call = true;
        // On until the input is taken and the last call left room unused.
        while (first_call || from < to || run.produced == run.out_len) {
            first_call = false;
            out.resize(produced + (1 << 16));
            run.in = in.data() + from;
            run.in_len = to - from;
            run.out = out.data() + produced;
            run.out_len = out.size() - produced;
            run.start = started ? 0 : 1;
            run.skip_bits = static_cast<uint32_t>(start_bit % 8);
            run.window = window;
            run.window_len = window_len;
            const int32_t status = table_->decode(state_, &run);
            if (status != EK_OK)
                return status;
            started = true;
            from += run.in_used;
            produced += run.produced;
            if (run.final_done != 0)
                break;
        }
        out.resize(produced);
        return EK_OK;
    }

    ek_gzindex_run run{};
    Bytes out;
    size_t produced = 0;
    bool started = false;

  private:
    const ek_gzindex_run_decoder *table_;
    void *state_;
};

TEST(GzindexRun, WholeStreamsDecode) {
    for (const Stream &s : streams()) {
        for (const ek_gzindex_run_decoder *table : tables()) {
            SCOPED_TRACE(std::string(s.name) + " " + table->name);
            RunState r(table);
            ASSERT_EQ(r.give(s.deflate, 0, s.deflate.size()), EK_OK);
            EXPECT_EQ(r.run.final_done, 1u);
            EXPECT_TRUE(r.out == s.output);
            EXPECT_EQ(r.run.crc, crc32_z(0, s.output.data(), s.output.size()));
            // The final block's end, rounded up to its byte: zlib's walk may
            // count the padding bits after it.
            EXPECT_EQ((r.run.boundary + 7) / 8, (boundaries(s.deflate).rbegin()->first + 7) / 8);
            // A run that is over goes on no more.
            EXPECT_EQ(r.give(s.deflate, 0, 1), EK_DATA_ERROR);
        }
    }
}

// Fed a byte at a time: wherever it says it stands between blocks, it does.
TEST(GzindexRun, BetweenIsAlwaysATrueBoundary) {
    for (const Stream &s : streams()) {
        const std::map<uint64_t, size_t> truth = boundaries(s.deflate);
        for (const ek_gzindex_run_decoder *table : tables()) {
            SCOPED_TRACE(std::string(s.name) + " " + table->name);
            RunState r(table);
            size_t seen = 0;
            for (size_t at = 0; at < s.deflate.size() && r.run.final_done == 0; at++) {
                ASSERT_EQ(r.give(s.deflate, at, at + 1), EK_OK) << at;
                if (r.run.between == 0 || r.run.final_done != 0)
                    continue;
                const auto it = truth.find(r.run.boundary);
                ASSERT_TRUE(it != truth.end()) << "byte " << at << " bit " << r.run.boundary;
                EXPECT_EQ(it->second, r.produced) << r.run.boundary;
                seen++;
            }
            EXPECT_TRUE(r.out == s.output);
            // zlib's table sees every boundary but the start and the final
            // block's end; ISA-L's may pass short blocks unseen.
            if (std::string(table->name) == "zlib") {
                EXPECT_EQ(seen, truth.size() - 2);
            }
        }
    }
}

// From a boundary with its window, up to the byte holding a later one.
TEST(GzindexRun, StopsAtTheBoundaryItIsGivenUpTo) {
    for (const Stream &s : streams()) {
        const std::map<uint64_t, size_t> truth = boundaries(s.deflate);
        std::vector<std::pair<uint64_t, size_t>> list(truth.begin(), truth.end());
        for (const ek_gzindex_run_decoder *table : tables()) {
            SCOPED_TRACE(std::string(s.name) + " " + table->name);
            size_t exact = 0, tried = 0;
            for (size_t i = 0; i + 4 < list.size(); i += 1 + list.size() / 40) {
                const auto [from, out_from] = list[i];
                const auto [to, out_to] = list[i + 1 + i % 3];
                const size_t window = std::min<size_t>(out_from, EK_GZINDEX_WINDOW_SIZE);
                RunState r(table);
                ASSERT_EQ(r.give(s.deflate, static_cast<size_t>(from / 8),
                                 static_cast<size_t>((to + 7) / 8), from,
                                 s.output.data() + out_from - window, window),
                          EK_OK);
                tried++;
                ASSERT_TRUE(std::equal(r.out.begin(), r.out.end(),
                                       s.output.begin() + static_cast<std::ptrdiff_t>(out_from)));
                if (r.run.between != 0 && from + r.run.boundary == to) {
                    EXPECT_EQ(r.produced, out_to - out_from);
                    exact++;
                } else if (r.run.between != 0) {
                    // Elsewhere, but at a true boundary all the same.
                    const auto it = truth.find(from + r.run.boundary);
                    ASSERT_TRUE(it != truth.end())
                        << from << " to " << to << " at " << from + r.run.boundary;
                    EXPECT_EQ(it->second - out_from, r.produced);
                }
            }
            EXPECT_GT(exact, 0u) << tried;
        }
    }
}

TEST(GzindexRun, FailuresAreReported) {
    const Stream s = streams()[0];
    for (const ek_gzindex_run_decoder *table : tables()) {
        SCOPED_TRACE(table->name);
        Bytes bad = s.deflate;
        bad[0] = 0x07;  // a block of the reserved type 3, final
        RunState broken(table);
        EXPECT_EQ(broken.give(bad, 0, bad.size()), EK_DATA_ERROR);
        EXPECT_EQ(broken.give(bad, 0, bad.size()), EK_DATA_ERROR);  // the run is over
        void *state = table->create();
        Bytes out(100);
        ek_gzindex_run skip{};
        skip.in = s.deflate.data();
        skip.in_len = 10;
        skip.out = out.data();
        skip.out_len = out.size();
        skip.start = 1;
        skip.skip_bits = 8;
        EXPECT_EQ(table->decode(state, &skip), EK_DATA_ERROR);
        table->destroy(state);
        uint8_t window[EK_GZINDEX_WINDOW_SIZE + 1] = {};
        RunState big(table);
        EXPECT_EQ(big.give(s.deflate, 0, 10, 0, window, sizeof window), EK_DATA_ERROR);
    }
    EXPECT_EQ(ek_stream_gzindex_set_run_decoder(nullptr, nullptr), EK_PARAM_ERROR);
}

}  // namespace
