// Helpers of the parallel gzip writer tests: a stream holder with its
// settings, whole inputs compressed onto a memory base, and a base that
// refuses bytes from a chosen offset on.
#ifndef EK_TESTS_PGZ_SUPPORT_H
#define EK_TESTS_PGZ_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "../zlib/zlib_test_util.h"
#include "ek/ek_stream_pgz.h"
#include "mem_buffer.h"
#include "mem_stream.h"

namespace ek_test {

struct PgzSettings {
    int64_t threads = 2;
    int64_t block = EK_STREAM_PGZ_MIN_BLOCK;
    int64_t level = 6;
};

// A parallel gzip writer with the given settings, deleted at the end
// (whether or not it was closed).
class PgzStream {
  public:
    explicit PgzStream(const PgzSettings &s = {}) {
        ek_stream_pgz_create(&handle_);
        EXPECT_EQ(ek_stream_pgz_set_prop_int64(handle_, EK_STREAM_PROP_THREADS, s.threads), EK_OK);
        EXPECT_EQ(ek_stream_pgz_set_prop_int64(handle_, EK_STREAM_PROP_BLOCK_SIZE, s.block), EK_OK);
        EXPECT_EQ(ek_stream_pgz_set_prop_int64(handle_, EK_STREAM_PROP_COMPRESS_LEVEL, s.level),
                  EK_OK);
    }
    ~PgzStream() { ek_stream_pgz_delete(&handle_); }
    PgzStream(const PgzStream &) = delete;
    PgzStream &operator=(const PgzStream &) = delete;

    ek_stream *get() const { return handle_; }
    int64_t prop(int32_t id) const {
        int64_t value = -999;
        EXPECT_EQ(ek_stream_pgz_get_prop_int64(handle_, id, &value), EK_OK);
        return value;
    }
    // Opens for writing onto base.
    void open(ek_stream *base) {
        ASSERT_EQ(ek_stream_pgz_open(handle_, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(handle_, base);
    }

  private:
    ek_stream *handle_ = nullptr;
};

// Writes input through the dispatch in pieces of the given size.
inline void write_pieces(ek_stream *stream, const Bytes &input, size_t piece) {
    for (size_t at = 0; at < input.size(); at += piece) {
        const auto n = static_cast<int32_t>(std::min(piece, input.size() - at));
        ASSERT_EQ(ek_stream_write(stream, input.data() + at, n), n) << "at " << at;
    }
}

// The gzip member the writer makes of input.
inline Bytes pgz_compress(const Bytes &input, const PgzSettings &s, size_t piece = 16384) {
    PgzStream pgz(s);
    MemBuffer base;
    pgz.open(base.handle());
    write_pieces(pgz.get(), input, piece);
    EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
    const Bytes out = base.bytes();
    EXPECT_EQ(pgz.prop(EK_STREAM_PROP_TOTAL_IN), static_cast<int64_t>(input.size()));
    EXPECT_EQ(pgz.prop(EK_STREAM_PROP_TOTAL_OUT), static_cast<int64_t>(out.size()));
    return out;
}

// A base that takes bytes up to a limit. The write that crosses it gets the
// part below the limit back as its count (or `refusal` when that is
// negative); every write after that is counted as a resend.
struct LimitedBase : MemStream {
    size_t limit = 0;
    int32_t refusal = 0;
    bool refused = false;
    int writes_after_refusal = 0;

    explicit LimitedBase(size_t at, int32_t refusal_code = 0) : limit(at), refusal(refusal_code) {
        static const ek_stream_vtbl table = [] {
            ek_stream_vtbl t = *MemStream::vtbl();
            t.write = limited_write;
            return t;
        }();
        stream.vtbl = &table;
    }
    static int32_t limited_write(ek_stream *s, const void *buffer, int32_t size) {
        auto *b = static_cast<LimitedBase *>(of(s));
        if (b->refused) {
            b->writes_after_refusal++;
            return EK_WRITE_ERROR;
        }
        const size_t room = b->limit - b->data.size();
        if (static_cast<size_t>(size) <= room)
            return write_fn(s, buffer, size);
        b->refused = true;
        const int32_t taken = write_fn(s, buffer, static_cast<int32_t>(room));
        return b->refusal < 0 ? b->refusal : taken;
    }
};

}  // namespace ek_test

#endif  // EK_TESTS_PGZ_SUPPORT_H
