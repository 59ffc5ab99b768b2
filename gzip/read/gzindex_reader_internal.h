// The pieces the seekable reader's decoder shares between its files: the
// compressed input and the member headers and trailers
// (gzindex_reader_member.cpp), and the decode loop with the points it
// records (gzindex_reader.cpp). Private to those two files.
#ifndef EK_STREAM_GZINDEX_READER_INTERNAL_H
#define EK_STREAM_GZINDEX_READER_INTERNAL_H

#include <cstdint>

#include "gzindex_reader.h"

namespace ek::gzindex::detail {

constexpr uint32_t kInSize = 64 * 1024;  // the size of in_buf

// What start_member found besides a member: the end of the data.
constexpr int32_t kDataEnded = 1;

// Keeps the decoder's failure and returns it.
inline int32_t fail(Reader *r, int32_t status) {
    r->failure = status;
    return status;
}

// The file offset of the next compressed byte.
[[nodiscard]] inline uint64_t compressed_at(const Reader *r) {
    return r->buf_at + static_cast<uint64_t>(r->zs.next_in - r->in_buf);
}

// Decoding is past the index's last point, which it extends.
[[nodiscard]] inline bool extending(const Reader *r) {
    return !r->index.complete && (r->index.count() == 0 || r->point + 1 == r->index.count());
}

// The CRC-32 of the current member's bytes in the current span, from
// span_from or member_out, whichever is later, to pos: span_crc, less the
// span's bytes before the member where the member began inside the span.
[[nodiscard]] uint32_t member_part_crc(const Reader *r);
// Where the member's part of the current span begins.
[[nodiscard]] inline uint64_t member_part_from(const Reader *r) {
    return r->span_from > r->member_out ? r->span_from : r->member_out;
}

// Compressed input (gzindex_reader_member.cpp).
//
// Takes the next piece of the file once the buffer is used up: the bytes
// now held, 0 at the end of the base, or the base's failure.
[[nodiscard]] int32_t refill(Reader *r);
// Places the base at compressed offset `at`, with nothing buffered.
[[nodiscard]] int32_t move_to(Reader *r, uint64_t at);
// The next compressed byte (0 to 255), EK_BUF_ERROR at the end of the file,
// or the base's failure.
[[nodiscard]] int32_t next_byte(Reader *r);

// Members (gzindex_reader_member.cpp).
//
// At the start of a member or the end of the file: parses the gzip header
// and readies inflate (EK_OK), or finds the end of the data (kDataEnded).
[[nodiscard]] int32_t start_member(Reader *r);
// After a member's deflate data: its CRC-32 and ISIZE, checked when the
// member was decoded from its start.
[[nodiscard]] int32_t finish_member(Reader *r);

// Points (gzindex_reader.cpp).
//
// Decoding has reached the next point of the index: the span that ends here
// is checked when it was read whole.
[[nodiscard]] int32_t cross(Reader *r);
// Appends a point at pos while extending the index and makes it current.
[[nodiscard]] int32_t add_point(Reader *r, const Point &p, const uint8_t *window);
// The data has ended at pos: completes the index, or checks it.
[[nodiscard]] int32_t end_of_data(Reader *r);

}  // namespace ek::gzindex::detail

#endif  // EK_STREAM_GZINDEX_READER_INTERNAL_H
