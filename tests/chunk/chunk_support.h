// Helpers of the chunk decoder tests: deflate data made by zlib and by the
// peer programs (their gzip wrapping taken off), zlib's decoding of it, and
// the block boundaries zlib reports.
#ifndef EK_TESTS_CHUNK_SUPPORT_H
#define EK_TESTS_CHUNK_SUPPORT_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer_program.h"
#include "sample_data.h"
#include "scratch_files.h"

namespace ek_test {

// Raw deflate data of plain by zlib.
inline Bytes zlib_deflate(const Bytes &plain, int level, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(plain.size())) + 64);
    z.next_in = const_cast<Bytef *>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The deflate data of a one-member gzip file: the header's optional fields
// skipped, the 8-byte trailer left off.
inline Bytes deflate_of_gzip(const Bytes &gz) {
    if (gz.size() < 18 || gz[0] != 0x1f || gz[1] != 0x8b)
        throw std::runtime_error("not a gzip file");
    const uint8_t flags = gz[3];
    size_t at = 10;
    if (flags & 4)
        at += 2 + (gz[at] | size_t{gz[at + 1]} << 8);
    for (uint8_t zero_ended : {uint8_t{8}, uint8_t{16}}) {
        if (flags & zero_ended) {
            while (gz.at(at) != 0)
                ++at;
            ++at;
        }
    }
    if (flags & 2)
        at += 2;
    return Bytes(gz.begin() + static_cast<ptrdiff_t>(at), gz.end() - 8);
}

// The deflate data a peer program (a command reading stdin and writing a
// gzip file to stdout) makes of plain.
inline Bytes peer_deflate(const Bytes &plain, const std::string &command) {
    if (!expect_program_of(command))
        return {};
    TempDir dir;
    write_file(dir.file("plain"), plain);
    const std::string line =
        command + " < '" + dir.file("plain") + "' > '" + dir.file("out.gz") + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return deflate_of_gzip(read_file(dir.file("out.gz")));
}

struct ZlibOutput {
    bool ok = false;  // the final block was reached without an error
    Bytes bytes;
    std::vector<uint64_t> boundaries;  // bit offsets of every block header after the first
    std::vector<size_t> boundary_out;  // the output before each of them
};

// zlib's decoding of raw deflate data from bit 0, with a dictionary.
inline ZlibOutput zlib_inflate(const Bytes &deflate, const Bytes &dict = {}) {
    ZlibOutput result;
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    if (!dict.empty()) {
        EXPECT_EQ(inflateSetDictionary(&z, dict.data(), static_cast<uInt>(dict.size())), Z_OK);
    }
    z.next_in = const_cast<Bytef *>(deflate.data());
    z.avail_in = static_cast<uInt>(deflate.size());
    uint8_t buffer[1 << 16];
    for (;;) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        const int ret = inflate(&z, Z_BLOCK);
        result.bytes.insert(result.bytes.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        const uint64_t at = uint64_t(z.next_in - deflate.data()) * 8 - (unsigned(z.data_type) & 7u);
        if (ret == Z_STREAM_END) {
            result.ok = true;
            break;
        }
        if (ret != Z_OK)
            break;
        // zlib stops at bit 0 and after the final block too: neither starts a block.
        if ((z.data_type & 128) != 0 && at > 0 && (z.data_type & 64) == 0) {
            result.boundaries.push_back(at);
            result.boundary_out.push_back(result.bytes.size());
        }
    }
    inflateEnd(&z);
    return result;
}

struct Input {
    std::string name;
    Bytes plain;
    Bytes deflate;
};

// Text-like and binary-like data, and the degenerate kinds, compressed by
// the peers and by zlib with each strategy.
inline std::vector<Input> make_inputs() {
    const Bytes text = sample_bytes(300000, 7);
    const Bytes noise = sample_bytes(200000, 8, Sample::noise);
    const Bytes zeros(1 << 20, 0);
    // Stored blocks whose bytes are deflate data: true block headers, of
    // another stream, where no block starts.
    const Bytes inner = peer_deflate(text, "gzip -6 -c");
    std::vector<Input> all = {
        {"gzip -1", text, peer_deflate(text, "gzip -1 -c")},
        {"gzip -6", text, peer_deflate(text, "gzip -6 -c")},
        {"gzip -9", text, peer_deflate(text, "gzip -9 -c")},
        {"pigz", text, peer_deflate(text, "pigz -6 -b 64 -c")},
        {"pigz independent", text, peer_deflate(text, "pigz -6 -i -b 64 -c")},
        {"fixed", text, zlib_deflate(text, 6, Z_FIXED)},
        {"huffman only", text, zlib_deflate(text, 6, Z_HUFFMAN_ONLY)},
        {"rle", text, zlib_deflate(text, 6, Z_RLE)},
        {"stored", text, zlib_deflate(text, 0)},
        {"zeros", zeros, zlib_deflate(zeros, 9)},
        {"random", noise, zlib_deflate(noise, 6)},
        {"empty", {}, zlib_deflate({}, 6)},
        {"one byte", {'x'}, zlib_deflate({'x'}, 6)},
        {"deflate in stored", inner, zlib_deflate(inner, 0)},
    };
    return all;
}

// The table, made once per test program.
inline const std::vector<Input> &inputs() {
    static const std::vector<Input> all = make_inputs();
    return all;
}

}  // namespace ek_test

#endif  // EK_TESTS_CHUNK_SUPPORT_H
