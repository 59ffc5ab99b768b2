// Helpers shared by the fuzz targets: a check that stops the run with a
// message, a reader that takes parameters off the front of a fuzz input, and
// the round-trip checks; the generator of sizes and the memory-backed stream
// type come from the tests' support (tests/support).
// The targets also build with gcc for the corpus replay, so nothing here
// depends on clang's headers.
#ifndef EK_FUZZ_SUPPORT_H
#define EK_FUZZ_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ek/ek_stream.h"
#include "mem_stream.h"
#include "sample_data.h"

// A violated property aborts, which libFuzzer and the replay driver both
// report as a finding.
#define FUZZ_CHECK(cond) ((cond) ? (void)0 : ::ek_fuzz::fail(#cond, __FILE__, __LINE__))

namespace ek_fuzz {

[[noreturn]] inline void fail(const char *expr, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, expr);
    std::fflush(stderr);
    std::abort();
}

// Takes fixed-size parameters off the front of the input; past its end every
// value reads as 0, so short inputs still give a defined run.
class Input {
  public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }

    // Up to n bytes (fewer when the input runs out).
    std::vector<uint8_t> bytes(size_t n) {
        n = std::min(n, size_ - pos_);
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    std::vector<uint8_t> rest() { return bytes(size_ - pos_); }
    size_t left() const { return size_ - pos_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// The generator of sizes and the memory stream are those of the tests.
using ek_test::MemStream;
using ek_test::Rng;

// The plain data of a round trip: piece written out `repeat` times.
inline std::vector<uint8_t> repeated(const std::vector<uint8_t> &piece, size_t repeat) {
    std::vector<uint8_t> plain;
    for (size_t i = 0; i < repeat; i++)
        plain.insert(plain.end(), piece.begin(), piece.end());
    return plain;
}

// Writes all of plain to the stream in pieces of sizes drawn from
// [1, max_piece]; each write must take its whole piece.
inline void write_in_pieces(ek_stream *stream, const std::vector<uint8_t> &plain, Rng &sizes,
                            int32_t max_piece) {
    for (size_t done = 0; done < plain.size();) {
        int32_t n = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(sizes.size(1, max_piece)), plain.size() - done));
        FUZZ_CHECK(ek_stream_write(stream, plain.data() + done, n) == n);
        done += static_cast<size_t>(n);
    }
}

// Reads `stream` to its end through `buffer` in reads of sizes drawn from
// [1, buffer size], appending to `d.out`; stops early, setting `d.capped`,
// once `d.out` holds `cap` bytes. No read may return more than it was asked
// for, and only the last read of data may come back short (where the data
// ends). Returns the final read's result: 0 at the end or a negative status.
template <class Decoded>
inline int32_t read_in_pieces(ek_stream *stream, std::vector<uint8_t> &buffer, Rng &sizes,
                              size_t cap, Decoded &d) {
    bool short_read = false;
    for (;;) {
        const int32_t want = sizes.size(1, static_cast<int32_t>(buffer.size()));
        const int32_t n = ek_stream_read(stream, buffer.data(), want);
        FUZZ_CHECK(n <= want);
        if (n <= 0)
            return n;
        FUZZ_CHECK(!short_read);
        short_read = n < want;
        d.out.insert(d.out.end(), buffer.data(), buffer.data() + n);
        if (d.out.size() >= cap) {
            d.capped = true;
            return 0;
        }
    }
}

// What a stream read back after compressing plain: all of it, or where the
// output cap stopped the read, a prefix of it.
template <class Decoded>
inline void check_read_back(const Decoded &got, const std::vector<uint8_t> &plain) {
    FUZZ_CHECK(got.ok || got.capped);
    FUZZ_CHECK(got.out.size() <= plain.size());
    FUZZ_CHECK(std::equal(got.out.begin(), got.out.end(), plain.begin()));
    if (!got.capped)
        FUZZ_CHECK(got.out.size() == plain.size());
}

}  // namespace ek_fuzz

#endif  // EK_FUZZ_SUPPORT_H
