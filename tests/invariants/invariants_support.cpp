/*
 * Builds the gzip and zstd fixtures once per process and drives the library's stream modules over
 * in-memory buffers for the invariant tests. decode picks one of three read paths by codec, copies
 * everything into a memory target, and reports both the read verdict and whether close agrees with
 * it. zstd_encode runs the zstd module in write mode. first_unit_length measures the first gzip
 * member or zstd frame with zlib or libzstd directly, so the expected cut points do not come from
 * the code under test.
 */
#include "invariants_support.h"

#include <zlib.h>
#include <zstd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "ek/ek_stream_zlib.h"
#include "ek/ek_stream_zstd.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_stream_isal.h"
#endif
#include "mem_buffer.h"
#include "peer_program.h"

namespace fs = std::filesystem;

namespace ek_invariants {

// The folder and the script run are function statics, so make_fixtures.py runs at most once per
// process, on the first call. If python3 is missing or the script fails, the initializer throws,
// and a later call tries again.
const fs::path &fixtures() {
    static TempDir dir;
    static bool made = [] {
        if (!ek_test::have_program("python3"))
            throw std::runtime_error(ek_test::missing_program("python3"));
        std::string command =
            "python3 '" EK_INVARIANTS_DIR "/make_fixtures.py' '" + dir.path().string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("make_fixtures.py failed");
        return true;
    }();
    (void)made;
    return dir.path();
}

Decoded decode(Codec codec, const std::vector<uint8_t> &compressed) {
    ek_test::MemBuffer base(compressed);
    ek_test::MemBuffer target;
    Decoded d;
    if (codec == Codec::gzip) {
        ek_stream *z = ek_stream_zlib_create(nullptr);
        if (z == nullptr)
            throw std::bad_alloc();
        // The value 31 is the same one first_unit_length hands to inflateInit2, where zlib reads
        // it as a 32 KiB window with a gzip wrapper.
        ek_stream_zlib_set_prop_int64(z, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
        ek_stream_zlib_open(z, "", EK_OPEN_MODE_READ);
        ek_stream_set_base(z, base.handle());
        int32_t copied = ek_stream_copy_to_end(target.handle(), z);
        int32_t closed = ek_stream_zlib_close(z);
        ek_stream_zlib_delete(&z);
        // ok needs both steps to succeed. close_agrees is false when only one of them does, for
        // example a failed copy followed by an EK_OK close.
        d.ok = copied == EK_OK && closed == EK_OK;
        d.close_agrees = (copied == EK_OK) == (closed == EK_OK);
    } else if (codec == Codec::gzip_isal) {
#ifdef EK_HAVE_ISAL
        ek_stream *s = ek_stream_isal_create(nullptr);
        if (s == nullptr)
            throw std::bad_alloc();
        ek_stream_isal_open(s, "", EK_OPEN_MODE_READ);
        ek_stream_set_base(s, base.handle());
        int32_t copied = ek_stream_copy_to_end(target.handle(), s);
        int32_t closed = ek_stream_isal_close(s);
        ek_stream_isal_delete(&s);
        d.ok = copied == EK_OK && closed == EK_OK;
        d.close_agrees = (copied == EK_OK) == (closed == EK_OK);
#else
        throw std::runtime_error("this build has no ISA-L stream");
#endif
    } else {
        ek_stream *z = ek_stream_zstd_create(nullptr);
        if (z == nullptr)
            throw std::bad_alloc();
        ek_stream_zstd_open(z, "", EK_OPEN_MODE_READ);
        ek_stream_set_base(z, base.handle());
        d.ok = ek_stream_copy_to_end(target.handle(), z) == EK_OK;
        // Here close_agrees is close's own result, since the zstd close does not repeat the
        // verdict of the reads.
        d.close_agrees = ek_stream_zstd_close(z) == EK_OK;
        ek_stream_zstd_delete(&z);
    }
    // The target keeps whatever was copied even on failure, so a sweep can report the size of a
    // wrong output.
    d.out = target.bytes();
    return d;
}

std::vector<uint8_t> zstd_encode(const std::vector<uint8_t> &plain) {
    ek_test::MemBuffer target;
    ek_stream *z = ek_stream_zstd_create(nullptr);
    if (z == nullptr)
        throw std::bad_alloc();
    ek_stream_zstd_open(z, "", EK_OPEN_MODE_WRITE);
    ek_stream_set_base(z, target.handle());
    // plain.size() is cast to int32_t, so the input must stay below 2^31 bytes for the comparison
    // below to hold.
    int32_t written = ek_stream_write(z, plain.data(), static_cast<int32_t>(plain.size()));
    int32_t closed = ek_stream_zstd_close(z);
    ek_stream_zstd_delete(&z);
    if (written != static_cast<int32_t>(plain.size()) || closed != EK_OK)
        throw std::runtime_error("zstd stream failed to compress");
    return target.bytes();
}

size_t first_unit_length(Codec codec, const std::vector<uint8_t> &compressed) {
    if (codec == Codec::zstd) {
        // The result counts only the first frame, including its checksum if present. Bytes after
        // it are not looked at.
        size_t n = ZSTD_findFrameCompressedSize(compressed.data(), compressed.size());
        if (ZSTD_isError(n))
            throw std::runtime_error("not a zstd frame");
        return n;
    }
    z_stream z{};
    // The value 31 accepts only a gzip wrapper, so a zlib or raw stream ends in an error and the
    // throw below.
    inflateInit2(&z, 31);
    std::vector<uint8_t> sink(1 << 16);
    z.next_in = const_cast<Bytef *>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    int r = Z_OK;
    // Output is discarded on each pass. The loop ends on Z_STREAM_END at the first member's
    // trailer, or on any error such as Z_BUF_ERROR from a truncated member.
    while (r == Z_OK) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        r = inflate(&z, Z_NO_FLUSH);
    }
    // total_in covers header, data and trailer of the first member only, and must be read before
    // inflateEnd.
    size_t length = z.total_in;
    inflateEnd(&z);
    if (r != Z_STREAM_END)
        throw std::runtime_error("not a gzip member");
    return length;
}

}  // namespace ek_invariants
