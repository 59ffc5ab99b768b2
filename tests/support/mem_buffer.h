// The library's memory stream as the tests hold it: created, opened for
// writing into a grown buffer or for reading given bytes, and deleted at the
// end of the scope.
#ifndef EK_TESTS_MEM_BUFFER_H
#define EK_TESTS_MEM_BUFFER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ek/ek_stream_mem.h"

namespace ek_test {

class MemBuffer {
  public:
    // Open for writing into a buffer the stream grows.
    MemBuffer() : stream_(ek_stream_mem_create(nullptr)) {
        EXPECT_EQ(ek_stream_mem_open_write(stream_), EK_OK);
    }
    // Open for reading data in place; data must outlive the object.
    explicit MemBuffer(const std::vector<uint8_t> &data) : stream_(ek_stream_mem_create(nullptr)) {
        EXPECT_EQ(ek_stream_mem_open_read(stream_, data.data(), static_cast<int64_t>(data.size())),
                  EK_OK);
    }
    ~MemBuffer() { ek_stream_mem_delete(&stream_); }
    MemBuffer(const MemBuffer &) = delete;
    MemBuffer &operator=(const MemBuffer &) = delete;

    ek_stream *handle() const { return stream_; }

    // A copy of the bytes the stream holds.
    std::vector<uint8_t> bytes() const {
        const void *data = nullptr;
        int64_t size = -1;
        EXPECT_EQ(ek_stream_mem_get_buffer(stream_, &data, &size), EK_OK);
        const auto *first = static_cast<const uint8_t *>(data);
        return size > 0 ? std::vector<uint8_t>(first, first + size) : std::vector<uint8_t>{};
    }

    int64_t prop(int32_t id) const {
        int64_t value = -999;
        EXPECT_EQ(ek_stream_mem_get_prop_int64(stream_, id, &value), EK_OK);
        return value;
    }

  private:
    ek_stream *stream_ = nullptr;
};

}  // namespace ek_test

#endif  // EK_TESTS_MEM_BUFFER_H
