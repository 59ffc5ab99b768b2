// Helpers of the ISA-L stream tests: a whole read through the stream on a
// memory base, with everything the stream reports on the way.
#ifndef EK_TESTS_ISAL_TEST_UTIL_H
#define EK_TESTS_ISAL_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../stream/test_files.h"
#include "ek/ek_stream_isal.h"
#include "mem_stream.h"

namespace ek_test {

// An ISA-L stream created with the given window, deleted at the end.
class IsalStream {
  public:
    explicit IsalStream(int64_t window = 31) {
        ek_stream_isal_create(&handle_);
        EXPECT_EQ(ek_stream_isal_set_prop_int64(handle_, EK_STREAM_PROP_COMPRESS_WINDOW, window),
                  EK_OK);
    }
    ~IsalStream() { ek_stream_isal_delete(&handle_); }
    IsalStream(const IsalStream &) = delete;
    IsalStream &operator=(const IsalStream &) = delete;

    ek_stream *get() const { return handle_; }
    int64_t prop(int32_t id) const {
        int64_t value = -999;
        EXPECT_EQ(ek_stream_isal_get_prop_int64(handle_, id, &value), EK_OK);
        return value;
    }

  private:
    ek_stream *handle_ = nullptr;
};

struct ReadOptions {
    int64_t window = 31;
    int32_t read_size = 16384;  // what each read asks for
    int32_t base_chunk = 0;     // > 0: the base hands out at most this much per read
    int64_t total_in_max = 0;
};

// What a read to the end (or to the first failure) gave.
struct Outcome {
    int32_t status = 0;  // 0 after a clean end, else the failing read's result
    Bytes out;           // the bytes of the successful reads
    int32_t error = 0;   // ek_stream_isal_error afterwards
    int32_t again = 0;   // a further read's result
    int32_t close = 0;
    int64_t total_in = 0, total_out = 0, trailing = 0;
    int64_t base_taken = 0;  // bytes the base handed out
};

inline Outcome read_all(const Bytes &compressed, const ReadOptions &options = {}) {
    IsalStream s(options.window);
    MemStream base(compressed);
    base.read_chunk = options.base_chunk;
    EXPECT_EQ(
        ek_stream_isal_set_prop_int64(s.get(), EK_STREAM_PROP_TOTAL_IN_MAX, options.total_in_max),
        EK_OK);
    EXPECT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(s.get(), base.handle());
    Outcome o;
    Bytes piece(static_cast<size_t>(options.read_size));
    for (;;) {
        const int32_t n = ek_stream_read(s.get(), piece.data(), options.read_size);
        if (n <= 0) {
            o.status = n;
            break;
        }
        EXPECT_LE(n, options.read_size);
        o.out.insert(o.out.end(), piece.begin(), piece.begin() + n);
    }
    o.again = ek_stream_read(s.get(), piece.data(), options.read_size);
    o.error = ek_stream_isal_error(s.get());
    o.total_in = s.prop(EK_STREAM_PROP_TOTAL_IN);
    o.total_out = s.prop(EK_STREAM_PROP_TOTAL_OUT);
    o.trailing = s.prop(EK_STREAM_PROP_TRAILING_BYTES);
    o.base_taken = static_cast<int64_t>(std::min(base.position, compressed.size()));
    o.close = ek_stream_isal_close(s.get());
    return o;
}

// A clean read of the whole input: its bytes, with the counters checked.
inline Bytes read_clean(const Bytes &compressed, const ReadOptions &options = {}) {
    const Outcome o = read_all(compressed, options);
    EXPECT_EQ(o.status, 0) << "error " << o.error;
    EXPECT_EQ(o.again, 0);
    EXPECT_EQ(o.error, 0);
    EXPECT_EQ(o.close, EK_OK);
    EXPECT_EQ(o.total_out, static_cast<int64_t>(o.out.size()));
    EXPECT_EQ(o.total_in + o.trailing, o.base_taken);
    return o.out;
}

inline Bytes bytes_of(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace ek_test

#endif  // EK_TESTS_ISAL_TEST_UTIL_H
