// Helpers shared by the fuzz targets: a check that stops the run with a
// message, a reader that takes parameters off the front of a fuzz input, a
// small deterministic generator for sizes, and a memory-backed stream type.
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

// splitmix64: a seed taken from the input decides every size a run uses, so
// a saved input replays exactly.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value in [lo, hi], biased towards small ones so that 1-byte pieces
    // and buffer-sized pieces both come up often.
    int32_t size(int32_t lo, int32_t hi) {
        uint64_t r = next();
        int64_t span = static_cast<int64_t>(hi) - lo + 1;
        switch (r & 3) {
            case 0:
                span = std::min<int64_t>(span, 16);
                break;
            case 1:
                span = std::min<int64_t>(span, 512);
                break;
            default:
                break;
        }
        return static_cast<int32_t>(lo +
                                    static_cast<int64_t>((r >> 2) % static_cast<uint64_t>(span)));
    }

  private:
    uint64_t state_;
};

// A stream type over a byte vector. Reads may be cut short (chunk > 0 caps
// each read; a seeded Rng makes the caps vary); writes append at the
// position. Tell and seek work on the vector.
struct MemStream {
    ek_stream stream{};
    std::vector<uint8_t> data;
    size_t position = 0;
    bool open = true;
    int32_t chunk = 0;         // > 0: reads return at most this many bytes
    Rng *chunk_rng = nullptr;  // set: each read's cap is drawn from [1, chunk]
    int32_t reads = 0;

    MemStream() { stream.vtbl = table(); }
    explicit MemStream(std::vector<uint8_t> bytes) : MemStream() { data = std::move(bytes); }
    MemStream(const MemStream &) = delete;
    MemStream &operator=(const MemStream &) = delete;

    ek_stream *handle() { return &stream; }

  private:
    static MemStream *of(ek_stream *s) { return reinterpret_cast<MemStream *>(s); }

    static int32_t is_open_fn(ek_stream *s) { return of(s)->open ? EK_OK : EK_OPEN_ERROR; }
    static int32_t read_fn(ek_stream *s, void *buffer, int32_t size) {
        MemStream *m = of(s);
        m->reads++;
        if (size < 0)
            return EK_PARAM_ERROR;
        size_t left = m->data.size() - std::min(m->position, m->data.size());
        size_t n = std::min(static_cast<size_t>(size), left);
        if (m->chunk > 0) {
            int32_t cap = m->chunk_rng != nullptr ? m->chunk_rng->size(1, m->chunk) : m->chunk;
            n = std::min(n, static_cast<size_t>(cap));
        }
        if (n > 0)
            std::memcpy(buffer, m->data.data() + m->position, n);
        m->position += n;
        return static_cast<int32_t>(n);
    }
    static int32_t write_fn(ek_stream *s, const void *buffer, int32_t size) {
        MemStream *m = of(s);
        if (size < 0)
            return EK_PARAM_ERROR;
        size_t n = static_cast<size_t>(size);
        if (m->position + n > m->data.size())
            m->data.resize(m->position + n);
        if (n > 0)
            std::memcpy(m->data.data() + m->position, buffer, n);
        m->position += n;
        return size;
    }
    static int64_t tell_fn(ek_stream *s) { return static_cast<int64_t>(of(s)->position); }
    static int32_t seek_fn(ek_stream *s, int64_t offset, int32_t origin) {
        MemStream *m = of(s);
        int64_t size = static_cast<int64_t>(m->data.size());
        int64_t from = origin == EK_SEEK_SET   ? 0
                       : origin == EK_SEEK_CUR ? static_cast<int64_t>(m->position)
                       : origin == EK_SEEK_END ? size
                                               : -1;
        if (from < 0 || from + offset < 0 || from + offset > size)
            return EK_SEEK_ERROR;
        m->position = static_cast<size_t>(from + offset);
        return EK_OK;
    }
    static int32_t close_fn(ek_stream *s) {
        of(s)->open = false;
        return EK_OK;
    }
    static int32_t error_fn(ek_stream *) { return 0; }

    static const ek_stream_vtbl *table() {
        static const ek_stream_vtbl vtbl = {
            nullptr,  is_open_fn, read_fn, write_fn, tell_fn, seek_fn,
            close_fn, error_fn,   nullptr, nullptr,  nullptr, nullptr,
        };
        return &vtbl;
    }
};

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
