// Compressing streams stacked on the memory stream and, for comparison, on
// the file stream: any type, made through its operation table and used
// only through the dispatch, as generic code would.
#ifndef EK_TESTS_MEM_STACK_H
#define EK_TESTS_MEM_STACK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ek/ek_stream_mem.h"
#include "file_stream.h"
#include "mem_buffer.h"
#include "scratch_files.h"

namespace ek_test {

// A stream type with the properties it is set to before open.
struct Layer {
    const ek_stream_vtbl *table;
    std::vector<std::pair<int32_t, int64_t>> settings;
};

// A stream of the layer's type, set up, opened in mode over base, closed
// (if still open) and deleted at the end of the scope.
class Upper {
  public:
    Upper(const Layer &layer, int32_t mode, ek_stream *base) {
        ek_stream_create(&stream_, layer.table);
        for (const auto &[property, value] : layer.settings)
            EXPECT_EQ(ek_stream_set_prop_int64(stream_, property, value), EK_OK) << property;
        EXPECT_EQ(ek_stream_open(stream_, nullptr, mode), EK_OK);
        ek_stream_set_base(stream_, base);
    }
    ~Upper() {
        if (ek_stream_is_open(stream_) == EK_OK)
            (void)ek_stream_close(stream_);
        ek_stream_delete(&stream_);
    }
    Upper(const Upper &) = delete;
    Upper &operator=(const Upper &) = delete;

    ek_stream *get() const { return stream_; }

  private:
    ek_stream *stream_ = nullptr;
};

// Writes input through the layer onto base in pieces of 16 KiB; the first
// failing write's result, else close's.
inline int32_t write_through(const Layer &layer, ek_stream *base, const Bytes &input) {
    Upper upper(layer, EK_OPEN_MODE_WRITE, base);
    constexpr size_t kPiece = 16384;
    for (size_t at = 0; at < input.size(); at += kPiece) {
        const auto n = static_cast<int32_t>(std::min(kPiece, input.size() - at));
        const int32_t written = ek_stream_write(upper.get(), input.data() + at, n);
        if (written != n)
            return written < 0 ? written : EK_WRITE_ERROR;
    }
    return ek_stream_close(upper.get());
}

// Everything the layer reads from base, copied into a memory stream.
inline Bytes read_through(const Layer &layer, ek_stream *base) {
    Upper upper(layer, EK_OPEN_MODE_READ, base);
    MemBuffer out;
    EXPECT_EQ(ek_stream_copy_to_end(out.handle(), upper.get()), EK_OK);
    EXPECT_EQ(ek_stream_close(upper.get()), EK_OK);
    return out.bytes();
}

// What the layer writes of input into a grown memory buffer, taken over
// from the stream.
inline Bytes write_to_memory(const Layer &layer, const Bytes &input) {
    ek_stream *base = ek_stream_mem_create(nullptr);
    EXPECT_EQ(ek_stream_mem_open_write(base), EK_OK);
    EXPECT_EQ(write_through(layer, base, input), EK_OK);
    EXPECT_EQ(ek_stream_mem_close(base), EK_OK);
    void *data = nullptr;
    int64_t size = 0;
    EXPECT_EQ(ek_stream_mem_take_buffer(base, &data, &size), EK_OK);
    ek_stream_mem_delete(&base);
    const auto *first = static_cast<const uint8_t *>(data);
    Bytes out = size > 0 ? Bytes(first, first + size) : Bytes{};
    ek_stream_mem_free(data);
    return out;
}

// What the layer writes of input into a file.
inline Bytes write_to_file(const Layer &layer, const Bytes &input) {
    TempDir dir;
    const std::string path = dir.file("out");
    {
        FileStream file(path, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
        EXPECT_EQ(write_through(layer, file.handle(), input), EK_OK);
    }
    return read_file(path);
}

// What the layer reads from compressed held in memory, in place.
inline Bytes read_from_memory(const Layer &layer, const Bytes &compressed) {
    MemBuffer in(compressed);
    return read_through(layer, in.handle());
}

// What the layer reads from compressed in a file.
inline Bytes read_from_file(const Layer &layer, const Bytes &compressed) {
    TempDir dir;
    const std::string path = dir.file("in");
    write_file(path, compressed);
    FileStream file(path, EK_OPEN_MODE_READ);
    return read_through(layer, file.handle());
}

}  // namespace ek_test

#endif  // EK_TESTS_MEM_STACK_H
