// Helpers of the seekable gzip reader tests: the reader on a file or memory
// base, reads at offsets, index files in and out through memory streams,
// and the gzip files the tests read, made by the real peers.
#ifndef EK_TESTS_GZINDEX_SUPPORT_H
#define EK_TESTS_GZINDEX_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../stream/test_files.h"
#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_os.h"
#include "mem_buffer.h"
#include "mem_stream.h"

namespace ek_test {

constexpr int64_t kSpacing = EK_STREAM_GZINDEX_MIN_SPACING;

// The kinds of seekable base the reader is tried on: the file stream, the
// library's memory stream, and the tests' memory double.
enum class BaseKind { file, mem_stream, memory };

inline const char *base_name(BaseKind kind) {
    return kind == BaseKind::file         ? "file"
           : kind == BaseKind::mem_stream ? "memory stream"
                                          : "test memory";
}

// A seekable base holding a gzip file: the file stream on the path, or a
// memory stream (the library's or the tests') with its bytes.
class Base {
  public:
    Base(BaseKind kind, const std::string &path) {
        if (kind == BaseKind::file) {
            ek_stream_os_create(&file_);
            EXPECT_EQ(ek_stream_os_open(file_, path.c_str(), EK_OPEN_MODE_READ), EK_OK) << path;
        } else if (kind == BaseKind::mem_stream) {
            bytes_ = read_file(path);
            mem_stream_ = std::make_unique<MemBuffer>(bytes_);
        } else {
            memory_ = std::make_unique<MemStream>(read_file(path));
        }
    }
    ~Base() {
        if (file_ != nullptr) {
            ek_stream_os_close(file_);
            ek_stream_os_delete(&file_);
        }
    }
    Base(const Base &) = delete;
    Base &operator=(const Base &) = delete;

    ek_stream *get() const {
        return file_ != nullptr ? file_ : mem_stream_ ? mem_stream_->handle() : memory_->handle();
    }

  private:
    ek_stream *file_ = nullptr;
    Bytes bytes_;  // what the library's memory stream reads in place
    std::unique_ptr<MemBuffer> mem_stream_;
    std::unique_ptr<MemStream> memory_;
};

// A seekable gzip reader opened on a base, closed and deleted at the end.
class GzIndex {
  public:
    explicit GzIndex(ek_stream *base, int64_t spacing = kSpacing) {
        ek_stream_gzindex_create(&handle_);
        EXPECT_EQ(ek_stream_gzindex_set_prop_int64(handle_, EK_STREAM_PROP_INDEX_SPACING, spacing),
                  EK_OK);
        ek_stream_set_base(handle_, base);
        EXPECT_EQ(ek_stream_gzindex_open(handle_, nullptr, EK_OPEN_MODE_READ), EK_OK);
    }
    ~GzIndex() {
        ek_stream_gzindex_close(handle_);
        ek_stream_gzindex_delete(&handle_);
    }
    GzIndex(const GzIndex &) = delete;
    GzIndex &operator=(const GzIndex &) = delete;

    ek_stream *get() const { return handle_; }
    int64_t prop(int32_t id) const {
        int64_t value = -999;
        EXPECT_EQ(ek_stream_gzindex_get_prop_int64(handle_, id, &value), EK_OK);
        return value;
    }

    // Reads up to n bytes (fewer at the end) in reads of `piece`; a failing
    // read ends the test's expectations with its status in *status.
    Bytes read(size_t n, int32_t *status = nullptr, size_t piece = 20000) const {
        Bytes out;
        std::vector<uint8_t> buffer(piece);
        while (out.size() < n) {
            const auto want = static_cast<int32_t>(std::min(piece, n - out.size()));
            const int32_t got = ek_stream_read(handle_, buffer.data(), want);
            if (got < 0 && status != nullptr)
                *status = got;
            if (got < 0)
                break;
            if (got == 0)
                break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        }
        return out;
    }
    Bytes read_at(uint64_t offset, size_t n) const {
        EXPECT_EQ(ek_stream_seek(handle_, static_cast<int64_t>(offset), EK_SEEK_SET), EK_OK)
            << "seek to " << offset;
        EXPECT_EQ(ek_stream_tell(handle_), static_cast<int64_t>(offset));
        return read(n);
    }

    // The index file in the given format.
    Bytes exported(int32_t format = EK_GZINDEX_FORMAT_EK) const {
        MemStream target;
        EXPECT_EQ(ek_stream_gzindex_export(handle_, target.handle(), format), EK_OK);
        return target.data;
    }
    int32_t import(const Bytes &index) const {
        MemStream source(index);
        return ek_stream_gzindex_import(handle_, source.handle());
    }

  private:
    ek_stream *handle_ = nullptr;
};

// The uncompressed offsets of the points in an index file of the library's
// own format (the point table follows the 64-byte header, 32 bytes a point).
inline std::vector<uint64_t> point_offsets(const Bytes &index) {
    std::vector<uint64_t> out;
    if (index.size() < 64)
        return out;
    const uint32_t count =
        index[48] | index[49] << 8 | index[50] << 16 | static_cast<uint32_t>(index[51]) << 24;
    for (uint32_t i = 0; i < count && 64 + 32 * (i + 1) <= index.size(); i++) {
        uint64_t value = 0;
        for (int b = 7; b >= 0; b--)
            value = value << 8 | index[64 + 32 * i + 8 + static_cast<size_t>(b)];
        out.push_back(value);
    }
    return out;
}

}  // namespace ek_test

#endif  // EK_TESTS_GZINDEX_SUPPORT_H
