// Helpers of the zstd stream tests: whole-buffer compression and
// decompression through the stream over a memory stream, and the zstd program.
#ifndef EK_TESTS_ZSTD_SUPPORT_H
#define EK_TESTS_ZSTD_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ek/ek_stream_zstd.h"
#include "mem_buffer.h"
#include "mem_stream.h"
#include "peer_program.h"
#include "sample_data.h"
#include "scratch_files.h"

namespace zstd_test {

using ek_test::Bytes;
using ek_test::read_file;
using ek_test::sample_bytes;
using ek_test::TempDir;
using ek_test::write_file;

inline Bytes join(const Bytes &a, const Bytes &b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A created zstd stream, deleted (and closed first if still open) at the end
// of the scope.
struct Zstd {
    ek_stream *s = nullptr;
    Zstd() { ek_stream_zstd_create(&s); }
    ~Zstd() {
        if (s != nullptr && ek_stream_zstd_is_open(s) == EK_OK)
            ek_stream_zstd_close(s);
        ek_stream_zstd_delete(&s);
    }
    Zstd(const Zstd &) = delete;
    Zstd &operator=(const Zstd &) = delete;
    int64_t prop(int32_t id) const {
        int64_t value = 0;
        EXPECT_EQ(ek_stream_zstd_get_prop_int64(s, id, &value), EK_OK);
        return value;
    }
};

// Compresses data into one frame written to a memory stream, in writes of at
// most chunk bytes, at the level given (else with the level property unset).
inline Bytes compress(const Bytes &data, std::optional<int64_t> level = std::nullopt,
                      size_t chunk = 65536) {
    ek_test::MemBuffer base;
    Zstd z;
    if (level) {
        EXPECT_EQ(ek_stream_zstd_set_prop_int64(z.s, EK_STREAM_PROP_COMPRESS_LEVEL, *level), EK_OK);
    }
    EXPECT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.s, base.handle());
    for (size_t at = 0; at < data.size(); at += chunk) {
        const auto n = static_cast<int32_t>(std::min(chunk, data.size() - at));
        EXPECT_EQ(ek_stream_write(z.s, data.data() + at, n), n);
    }
    EXPECT_EQ(ek_stream_close(z.s), EK_OK);
    return base.bytes();
}

struct Decoded {
    Bytes data;
    int32_t status = 0;  // the last read's result: 0 at a clean end, else negative
    int32_t error = 0;   // ek_stream_zstd_error after the last read
    size_t taken = 0;    // bytes the stream took from its base
};

// Reads the stream over `compressed` until its end or a failure, in reads of
// `chunk` bytes, from a base that hands out at most base_chunk bytes per read
// (0: no cap).
inline Decoded decompress(const Bytes &compressed, int32_t chunk = 16384, int32_t base_chunk = 0,
                          int64_t total_in_max = 0) {
    ek_test::MemStream base(compressed);
    base.read_chunk = base_chunk;
    Zstd z;
    EXPECT_EQ(ek_stream_zstd_set_prop_int64(z.s, EK_STREAM_PROP_TOTAL_IN_MAX, total_in_max), EK_OK);
    EXPECT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.s, base.handle());
    Decoded out;
    Bytes piece(static_cast<size_t>(chunk));
    for (;;) {
        out.status = ek_stream_read(z.s, piece.data(), chunk);
        if (out.status <= 0)
            break;
        out.data.insert(out.data.end(), piece.begin(), piece.begin() + out.status);
    }
    out.error = ek_stream_zstd_error(z.s);
    out.taken = base.position;
    EXPECT_EQ(ek_stream_close(z.s), EK_OK);
    return out;
}

// The zstd program's exit status when it refuses its input.
inline constexpr int kZstdRefuses = 1;

// Runs the zstd program with the arguments (already quoted); its exit status,
// or -1 when it did not exit. A missing program fails the test with its name
// (and gives -1, which no check takes for success or for a refusal).
inline int run_zstd(const std::string &arguments) {
    static const bool installed = ek_test::have_program("zstd");
    if (!installed) {
        ADD_FAILURE() << ek_test::missing_program("zstd");
        return -1;
    }
    const std::string command = "zstd -q -f " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string quoted(const std::string &path) {
    return "'" + path + "'";
}

}  // namespace zstd_test

#endif  // EK_TESTS_ZSTD_SUPPORT_H
