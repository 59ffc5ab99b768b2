// Reference points of a gzip file for the span decoder tests, found with
// zlib's inflate stopping at every block boundary (Z_BLOCK): each member
// start, and each boundary between blocks with the bit it begins at. With
// the file's whole output, these give spans to decode and the bytes each
// must produce. Independent of the library's own index.
#ifndef EK_TESTS_GZINDEX_PARALLEL_SPAN_POINTS_H
#define EK_TESTS_GZINDEX_PARALLEL_SPAN_POINTS_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ek/ek_gzindex_decoder.h"
#include "scratch_files.h"

namespace ek_test {

struct RefPoint {
    size_t in_byte = 0;      // the byte holding the point's first bit
    uint32_t skip_bits = 0;  // bits of that byte before the point
    bool at_header = false;  // a member start: in_byte is its header's first byte
    size_t out = 0;          // uncompressed offset
};

// Every member start and block boundary of gz (members one after another),
// and its whole output through *plain.
inline std::vector<RefPoint> block_points(const Bytes &gz, Bytes *plain) {
    std::vector<RefPoint> points;
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, MAX_WBITS + 16), Z_OK);
    Bytes out(1 << 16);
    plain->clear();
    zs.next_in = const_cast<Bytef *>(gz.data());
    zs.avail_in = static_cast<uInt>(gz.size());
    points.push_back({0, 0, true, 0});
    while (zs.avail_in > 0) {
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&zs, Z_BLOCK);
        plain->insert(plain->end(), out.data(), zs.next_out);
        if (result == Z_STREAM_END) {
            const size_t at = gz.size() - zs.avail_in;
            if (zs.avail_in > 0)
                points.push_back({at, 0, true, plain->size()});
            EXPECT_EQ(inflateReset(&zs), Z_OK);
            continue;
        }
        if (result != Z_OK) {
            ADD_FAILURE() << "inflate: " << result;
            break;
        }
        // Between two blocks: end of a block that was not the last.
        if ((zs.data_type & 128) != 0 && (zs.data_type & 64) == 0 && zs.avail_out > 0) {
            const size_t next = gz.size() - zs.avail_in;
            const auto bits = static_cast<uint32_t>(zs.data_type & 7);
            RefPoint p{next, 0, false, plain->size()};
            if (bits > 0)
                p = {next - 1, 8 - bits, false, plain->size()};
            // Several boundaries may share an offset (an empty block, such as
            // a sync flush's, after another): each is a point.
            if (points.back().in_byte != p.in_byte || points.back().skip_bits != p.skip_bits)
                points.push_back(p);
        }
    }
    inflateEnd(&zs);
    return points;
}

// Up to 32 KiB of plain before out.
inline void window_before(const Bytes &plain, size_t out, const uint8_t **window, size_t *len) {
    *len = std::min<size_t>(out, EK_GZINDEX_WINDOW_SIZE);
    *window = plain.data() + out - *len;
}

}  // namespace ek_test

#endif  // EK_TESTS_GZINDEX_PARALLEL_SPAN_POINTS_H
