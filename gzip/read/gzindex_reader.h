// The core of the seekable gzip reader: one raw inflate state that walks
// the members of the gzip file in its base, keeps the uncompressed position,
// checks spans and members, extends the index past its last point, and
// restarts at any point. The sources (gzindex_source.h) are built on it; it
// knows nothing of them or of the stream record.
#ifndef EK_STREAM_GZINDEX_READER_H
#define EK_STREAM_GZINDEX_READER_H

#include <zlib.h>

#include <cstdint>

#include "ek/ek_stream_gzindex.h"
#include "index/gzindex_model.h"

// Where the decoder is in the gzip file.
enum class GzPhase : uint8_t {
    kHeader,   // at the start of a member, or at the end of the file
    kData,     // inside a member's deflate data
    kTrailer,  // after a member's deflate data, before its CRC and ISIZE
    kEnd,      // the data has ended
};

struct ek_gzindex_reader {
    ek_stream *base = nullptr;
    ek::gzindex::Index index;
    z_stream zs{};
    bool zs_ready = false;
    uint8_t *in_buf = nullptr;   // compressed bytes from the base
    uint8_t *window = nullptr;   // a point's window, expanded or taken
    uint8_t *discard = nullptr;  // where skipped bytes are decoded
    uint64_t buf_at = 0;         // file offset of in_buf[0]
    uint32_t buf_len = 0;        // bytes in in_buf
    bool base_ended = false;

    GzPhase phase = GzPhase::kHeader;
    uint64_t pos = 0;         // uncompressed offset of the next byte
    uint64_t members = 0;     // members begun since the decoder last started
    size_t point = 0;         // the point whose span holds pos (when the index has one)
    uint64_t span_from = 0;   // where span_crc started
    uint32_t span_crc = 0;    // CRC-32 of the bytes from span_from to pos
    bool span_whole = false;  // decoding started at the span's point
    uint64_t member_out = 0;  // uncompressed offset where the current member began
    uint32_t member_crc = 0;  // CRC-32 of the member's bytes up to span_from
    // A member that began inside the span: the CRC-32 of the span's bytes
    // before it (from span_from to member_out), taken out of span_crc.
    uint32_t member_prefix_crc = 0;
    bool member_whole = false;       // decoding began at the member's start
    bool resync = false;             // the base was moved: restart at pos before decoding
    int32_t failure = 0;             // the decoder's failure, returned until a restart
    int32_t zerror = 0;              // zlib's last failing result
    int64_t total_in = 0;            // compressed bytes taken in since open
    size_t checked_span = SIZE_MAX;  // the span reader_check_span() last found right
    // While a long call runs: its progress callback (null: none) and the
    // file offset at which it is called next.
    ek_gzindex_progress progress = nullptr;
    void *progress_context = nullptr;
    uint64_t progress_next = 0;
    bool end_checked = false;  // the data was found to end where the last span ends
    bool keep_member = false;  // the next restart keeps the member's CRC (reader_resume)
};

namespace ek::gzindex {

using Reader = ek_gzindex_reader;

// Makes a reader of the gzip file in `base`: its size (by seeking to the
// end), buffers and inflate state. EK_OK, EK_OPEN_ERROR when the base cannot
// seek or tell, EK_MEM_ERROR. Frees what it made when it fails.
[[nodiscard]] int32_t reader_open(Reader **out, ek_stream *base, uint64_t spacing);
void reader_free(Reader *r);

// Decodes up to n bytes at the position into dest: n unless the data ends
// first; 0 at the end; a negative status (kept in r->failure) when nothing
// could be decoded, else the bytes before the failure.
[[nodiscard]] int64_t reader_decode(Reader *r, uint8_t *dest, uint64_t n);

// Moves to uncompressed offset `target` (see the stream's seek); UINT64_MAX
// goes to the end of the data, completing the index. EK_OK, EK_SEEK_ERROR
// past the end, or a decoding status; the position is undefined on failure.
[[nodiscard]] int32_t reader_seek(Reader *r, uint64_t target);

// At the end of the data as the complete index gives it: decodes on, with
// no byte more, through the last member's trailer to the end of the data,
// so that the end is checked (its trailer, the index's size). EK_OK or the
// status found (kept in r->failure).
[[nodiscard]] int32_t reader_finish(Reader *r);

// Decodes span s of a complete index whole from its point, handing nothing
// out, and checks it: its CRC where the index holds one, the end of its
// member where the next point starts a member, and the end of the data
// where it is the last. The position is unchanged and the next decode
// restarts. EK_OK or the status found.
[[nodiscard]] int32_t reader_check_span(Reader *r, size_t s);

// For a decoding done outside the reader (gzindex_chunked.h), which hands
// its bytes out into r->pos and r->span_crc as the reader would:
//
// At a member's header: parses it and readies the data (EK_OK, with the
// file offset of the deflate data in *data_at), or the status found.
[[nodiscard]] int32_t reader_enter_data(Reader *r, uint64_t *data_at);
// At a block boundary at bit `bit` of the file (counted from its first
// byte), pos being its uncompressed offset: appends a point there with the
// window_len bytes before it. EK_OK or EK_MEM_ERROR.
[[nodiscard]] int32_t reader_add_boundary(Reader *r, uint64_t bit, const uint8_t *window,
                                          uint32_t window_len);
// The member's deflate data ended at pos, its trailer at file offset `at`.
void reader_enter_trailer(Reader *r, uint64_t at);
// The next decode restarts at the last point and decodes on to pos itself,
// keeping the member's CRC from its start.
void reader_resume(Reader *r);

// The base was read or moved by someone else: the next decode restarts.
inline void reader_lost_base(Reader *r) {
    r->resync = true;
}

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_READER_H
