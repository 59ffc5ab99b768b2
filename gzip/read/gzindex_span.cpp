// Restarting raw inflate at a point of the index, and decoding one span.

#include "gzindex_span.h"

#include <algorithm>

#include "ek/ek_base.h"

namespace ek::gzindex {

// Window bits -15 selects raw deflate with no zlib or gzip header, since a point lies inside
// deflate data. inflateReset2 comes first so that a z_stream already used for another span starts
// clean.
bool prime_inflate(z_stream &zs, uint8_t bits, uint8_t first_byte, const uint8_t *window,
                   size_t window_len) {
    if (inflateReset2(&zs, -15) != Z_OK)
        return false;
    // The point's bits are the top bits of its byte, because deflate fills each byte from the low
    // bit up. With bits 3 and first_byte 0xA0 (10100000), the shift by 5 feeds 0b101.
    if (bits > 0 && inflatePrime(&zs, bits, first_byte >> (8 - bits)) != Z_OK)
        return false;
    return window_len == 0 ||
           inflateSetDictionary(&zs, window, static_cast<uInt>(window_len)) == Z_OK;
}

int32_t decode_span(const SpanInput &in, uint8_t *out) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        return EK_MEM_ERROR;
    const uint8_t *next = in.data;
    size_t left = in.size;
    int32_t status = EK_OK;
    // With bits set, the point's byte goes in through inflatePrime, so the input starts one byte
    // later. An empty input then lacks even that byte.
    if (in.bits > 0) {
        if (left == 0) {
            inflateEnd(&zs);
            return EK_BUF_ERROR;
        }
        next++;
        left--;
    }
    if (!prime_inflate(zs, in.bits, in.size > 0 ? in.data[0] : 0, in.window, in.window_len)) {
        inflateEnd(&zs);
        return EK_DATA_ERROR;
    }
    uint64_t done = 0;
    uLong crc = crc32(0, nullptr, 0);
    while (done < in.length) {
        // zlib counts in 32 bits: feed and fill at most 1 GiB a call.
        const auto feed = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        const auto room = static_cast<uInt>(std::min<uint64_t>(in.length - done, 1u << 30));
        zs.next_in = const_cast<Bytef *>(next);
        zs.avail_in = feed;
        zs.next_out = out + done;
        zs.avail_out = room;
        const int result = inflate(&zs, Z_NO_FLUSH);
        const size_t used = feed - zs.avail_in;
        const size_t made = room - zs.avail_out;
        // The CRC takes exactly the bytes this call made, so after the loop it covers every byte
        // of the span in order.
        crc = crc32_z(crc, out + done, made);
        next += used;
        left -= used;
        done += made;
        // The member's deflate data may end exactly at length, as in a span that ends its member.
        // Ending sooner leaves fewer bytes than the index claims.
        if (result == Z_STREAM_END) {
            if (done < in.length)
                status = EK_DATA_ERROR;
            break;
        }
        // Z_OK with nothing taken and nothing made is a stall too. With the input used up, it
        // means the compressed bytes end before the span does.
        if (result == Z_BUF_ERROR || (result == Z_OK && used == 0 && made == 0)) {
            status = left == 0 ? EK_BUF_ERROR : EK_DATA_ERROR;
            break;
        }
        if (result != Z_OK) {
            status = result == Z_MEM_ERROR ? EK_MEM_ERROR : EK_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&zs);
    // The CRC is compared only after a clean decode, and only where the index holds one.
    if (status == EK_OK && in.check_crc && static_cast<uint32_t>(crc) != in.crc)
        status = EK_DATA_ERROR;
    return status;
}

}  // namespace ek::gzindex
