// Helpers of the parallel reading tests: the seekable reader with a thread
// count (and decoder) on a memory base, the parallel writer with its index,
// the points of an index file, and gzip files made by the peers.
#ifndef EK_TESTS_GZINDEX_PARALLEL_SUPPORT_H
#define EK_TESTS_GZINDEX_PARALLEL_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../pgz/pgz_support.h"
#include "ek/ek_gzindex_decoder.h"
#include "ek/ek_stream_gzindex.h"
#include "mem_stream.h"
#include "peer_program.h"
#include "scratch_files.h"

namespace ek_test {

constexpr int64_t kSpacing = EK_STREAM_GZINDEX_MIN_SPACING;

// The seekable reader on a memory base holding gz, opened with the given
// thread count; closed and deleted at the end.
class Reader {
  public:
    Reader(const Bytes &gz, int64_t threads, const ek_gzindex_decoder *decoder = nullptr,
           int64_t spacing = kSpacing)
        : base_(gz) {
        ek_stream_gzindex_create(&handle_);
        EXPECT_EQ(ek_stream_gzindex_set_prop_int64(handle_, EK_STREAM_PROP_INDEX_SPACING, spacing),
                  EK_OK);
        EXPECT_EQ(ek_stream_gzindex_set_prop_int64(handle_, EK_STREAM_PROP_THREADS, threads),
                  EK_OK);
        EXPECT_EQ(ek_stream_gzindex_set_decoder(handle_, decoder), EK_OK);
        ek_stream_set_base(handle_, base_.handle());
        EXPECT_EQ(ek_stream_gzindex_open(handle_, nullptr, EK_OPEN_MODE_READ), EK_OK);
    }
    ~Reader() {
        if (handle_ != nullptr)
            ek_stream_gzindex_close(handle_);
        ek_stream_gzindex_delete(&handle_);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    ek_stream *get() const { return handle_; }
    // Deletes the stream as it is, open or not.
    void drop() { ek_stream_gzindex_delete(&handle_); }

    int32_t import(const Bytes &index) const {
        MemStream source(index);
        return ek_stream_gzindex_import(handle_, source.handle());
    }
    Bytes exported() const {
        MemStream target;
        EXPECT_EQ(ek_stream_gzindex_export(handle_, target.handle(), EK_GZINDEX_FORMAT_EK), EK_OK);
        return target.data;
    }
    // Reads to the end (or a failure, whose status goes to *status) in
    // pieces whose sizes cycle through `pieces`.
    Bytes read_all(const std::vector<int32_t> &pieces, int32_t *status = nullptr) const {
        Bytes out;
        std::vector<uint8_t> buffer;
        for (size_t i = 0;; i++) {
            const int32_t want = pieces[i % pieces.size()];
            buffer.resize(static_cast<size_t>(want));
            const int32_t got = ek_stream_read(handle_, buffer.data(), want);
            if (got <= 0) {
                if (status != nullptr)
                    *status = got;
                return out;
            }
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        }
    }

  private:
    MemStream base_;
    ek_stream *handle_ = nullptr;
};

// The parallel writer's member of input and the index it wrote with it.
struct Written {
    Bytes gz;
    Bytes index;
};

inline Written pgz_with_index(const Bytes &input, int64_t spacing, const PgzSettings &s = {}) {
    PgzStream pgz(s);
    MemStream base, index;
    EXPECT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_INDEX_SPACING, spacing),
              EK_OK);
    EXPECT_EQ(ek_stream_pgz_set_index_target(pgz.get(), index.handle()), EK_OK);
    pgz.open(base.handle());
    write_pieces(pgz.get(), input, 50000);
    EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
    return {base.data, index.data};
}

// A point of an index file in the library's format (docs/gzindex-format.md).
struct FilePoint {
    uint64_t in, out;
    uint32_t span_crc;
    uint8_t bits, flags;
};

struct IndexFile {
    uint64_t spacing = 0, compressed = 0, uncompressed = 0;
    uint32_t head_crc = 0, tail_crc = 0;
    std::vector<FilePoint> points;
};

inline uint64_t le(const Bytes &b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = (v << 8) | b.at(at + static_cast<size_t>(i));
    return v;
}

inline IndexFile parse_index(const Bytes &file) {
    IndexFile f;
    f.spacing = le(file, 16, 8);
    f.compressed = le(file, 24, 8);
    f.uncompressed = le(file, 32, 8);
    f.head_crc = static_cast<uint32_t>(le(file, 40, 4));
    f.tail_crc = static_cast<uint32_t>(le(file, 44, 4));
    const auto count = static_cast<size_t>(le(file, 48, 4));
    for (size_t i = 0; i < count; i++) {
        const size_t at = 64 + 32 * i;
        f.points.push_back({le(file, at, 8), le(file, at + 8, 8),
                            static_cast<uint32_t>(le(file, at + 16, 4)),
                            static_cast<uint8_t>(le(file, at + 28, 1)),
                            static_cast<uint8_t>(le(file, at + 29, 1))});
    }
    return f;
}

// A peer's gzip of input, through a temporary file.
inline Bytes peer_gzip(const std::string &command, const Bytes &input) {
    TempDir dir;
    write_file(dir.file("in"), input);
    const std::string line = command + " < '" + dir.file("in") + "' > '" + dir.file("out") + "'";
    if (!expect_program_of(line))
        return {};
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return read_file(dir.file("out"));
}

}  // namespace ek_test

#endif  // EK_TESTS_GZINDEX_PARALLEL_SUPPORT_H
