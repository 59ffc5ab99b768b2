// The chunked driver: the same bytes as zlib whatever the chunk size and
// number of threads, false starts caught, damage reported as zlib reports it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "chunk/chunk_driver.h"
#include "chunk_support.h"

using ek_test::Bytes;
using namespace ek::chunk;

namespace {

struct Decoded {
    ChunkedResult r;
    Decoded(const Bytes &deflate, size_t chunk, int32_t threads)
        : r(decode_chunked(deflate.data(), deflate.size(), chunk, threads)) {}
    ~Decoded() { std::free(r.data); }
    Bytes bytes() const { return Bytes(r.data, r.data + r.size); }
};

// Chunks smaller than a block, about a block, several blocks, the whole.
constexpr size_t kChunkSizes[] = {1000, 16 * 1024, 100 * 1024, 4 << 20};
constexpr int32_t kThreads[] = {1, 2, 3, 8};

TEST(ChunkDriver, SameBytesAsZlib) {
    for (const ek_test::Input &in : ek_test::inputs()) {
        size_t false_starts = 0;
        for (size_t chunk : kChunkSizes) {
            for (int32_t threads : kThreads) {
                SCOPED_TRACE(in.name + ", chunks of " + std::to_string(chunk) + ", threads " +
                             std::to_string(threads));
                Decoded d(in.deflate, chunk, threads);
                ASSERT_EQ(d.r.status, ChunkedStatus::kOk);
                EXPECT_EQ(d.bytes(), in.plain);
                EXPECT_EQ((d.r.end_bit + 7) / 8, in.deflate.size());
                false_starts += d.r.stats.false_starts;
            }
        }
        // Block headers inside stored data are found and must be caught.
        if (in.name == "deflate in stored") {
            EXPECT_GT(false_starts, 0u);
        }
    }
}

// A byte flipped in the middle of each chunk in turn: zlib's bytes where
// zlib decodes it, a failure where zlib fails. Cut there instead: the data
// ends too soon.
TEST(ChunkDriver, DamageInAnyChunk) {
    const Bytes text = ek_test::sample_bytes(400000, 11);
    const Bytes good = ek_test::peer_deflate(text, "gzip -6 -c");
    const size_t chunk = 16 * 1024;
    for (size_t at = chunk / 2; at < good.size(); at += chunk) {
        SCOPED_TRACE(at);
        Bytes bad = good;
        bad[at] ^= 0x5a;
        const ek_test::ZlibOutput z = ek_test::zlib_inflate(bad);
        const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(at));
        for (int32_t threads : {1, 3}) {
            Decoded d(bad, chunk, threads);
            ASSERT_EQ(d.r.status == ChunkedStatus::kOk, z.ok) << threads;
            if (z.ok) {
                EXPECT_EQ(d.bytes(), z.bytes);
            }
            Decoded short_data(cut, chunk, threads);
            EXPECT_EQ(short_data.r.status, ChunkedStatus::kNeedInput) << threads;
        }
    }
}

}  // namespace
