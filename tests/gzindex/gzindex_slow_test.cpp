// A gzip file whose data goes past 4 GiB: a first member of 4 GiB + 1 MiB
// (its ISIZE wraps) and a small second one, made here with zlib from data
// whose every byte is known from its offset. Reads at offsets past 4 GiB,
// the member checks over the whole file, and an index round trip with
// 64-bit offsets.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gzindex_support.h"

namespace {

using ek_test::Base;
using ek_test::BaseKind;
using ek_test::Bytes;
using ek_test::GzIndex;

constexpr uint64_t kBlock = 65536;
constexpr uint64_t kFirst = (4ull << 30) + (1 << 20);
constexpr uint64_t kSecond = 3 * kBlock + 123;
constexpr uint64_t kSize = kFirst + kSecond;

// The byte at offset o: byte o % 8 of the number of its 64 KiB block.
uint8_t byte_at(uint64_t o) {
    return static_cast<uint8_t>((o / kBlock) >> (8 * (o % 8)));
}

void fill(uint8_t *out, uint64_t from, size_t n) {
    for (size_t i = 0; i < n; i++)
        out[i] = byte_at(from + i);
}

// Appends one gzip member of the data from `from`, `size` bytes long.
void write_member(std::FILE *file, uint64_t from, uint64_t size) {
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> in(kBlock);
    std::vector<uint8_t> out(4 * kBlock);
    for (uint64_t done = 0; done < size || zs.avail_in > 0;) {
        int flush = Z_NO_FLUSH;
        if (zs.avail_in == 0) {
            const auto n = static_cast<size_t>(std::min<uint64_t>(kBlock, size - done));
            fill(in.data(), from + done, n);
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(n);
            done += n;
        }
        if (done == size)
            flush = Z_FINISH;
        int result = Z_OK;
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            result = deflate(&zs, flush);
            ASSERT_NE(result, Z_STREAM_ERROR);
            ASSERT_EQ(std::fwrite(out.data(), 1, out.size() - zs.avail_out, file),
                      out.size() - zs.avail_out);
        } while (zs.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    deflateEnd(&zs);
}

Bytes expected(uint64_t at, size_t n) {
    Bytes out(static_cast<size_t>(std::min<uint64_t>(n, kSize - at)));
    fill(out.data(), at, out.size());
    return out;
}

TEST(GzIndexSlow, DataPast4GiB) {
    ek_test::TempDir dir;
    const std::string path = dir.file("big.gz");
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    write_member(file, 0, kFirst);
    write_member(file, kFirst, kSecond);
    ASSERT_EQ(std::fclose(file), 0);

    const uint64_t offsets[] = {0,          (4ull << 30) - 1, 4ull << 30, (4ull << 30) + 12345,
                                kFirst - 1, kFirst,           kSize - 1,  1ull << 31};
    Bytes index;
    {
        Base base(BaseKind::file, path);
        GzIndex g(base.get(), 16 << 20);
        // The member checks (ISIZE modulo 2^32) as the index is built from the start.
        ASSERT_EQ(ek_stream_gzindex_build(g.get()), EK_OK);
        EXPECT_EQ(g.prop(EK_STREAM_PROP_UNCOMPRESSED_SIZE), static_cast<int64_t>(kSize));
        for (const uint64_t at : offsets)
            EXPECT_EQ(g.read_at(at, 100000), expected(at, 100000)) << "offset " << at;
        index = g.exported();
    }
    Base base(BaseKind::file, path);
    GzIndex g(base.get());
    ASSERT_EQ(g.import(index), EK_OK);
    EXPECT_GT(ek_test::point_offsets(index).back(), 4ull << 30);
    for (const uint64_t at : offsets)
        EXPECT_EQ(g.read_at(at, 100000), expected(at, 100000)) << "offset " << at;
    EXPECT_EQ(ek_stream_seek(g.get(), -5, EK_SEEK_END), EK_OK);
    EXPECT_EQ(g.read(100), expected(kSize - 5, 100));
}

}  // namespace
