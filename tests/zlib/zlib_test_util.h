// Helpers of the deflate stream tests: whole buffers through the stream on a
// memory base, and python3's zlib as the independent peer.
#ifndef EK_TESTS_ZLIB_TEST_UTIL_H
#define EK_TESTS_ZLIB_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "../stream/test_files.h"
#include "ek/ek_stream_zlib.h"
#include "mem_buffer.h"

namespace ek_test {

// A deflate stream created with the given window and level, deleted at the end.
class ZlibStream {
  public:
    explicit ZlibStream(int64_t window = -15, int64_t level = -1) {
        ek_stream_zlib_create(&handle_);
        ek_stream_zlib_set_prop_int64(handle_, EK_STREAM_PROP_COMPRESS_WINDOW, window);
        ek_stream_zlib_set_prop_int64(handle_, EK_STREAM_PROP_COMPRESS_LEVEL, level);
    }
    ~ZlibStream() { ek_stream_zlib_delete(&handle_); }
    ZlibStream(const ZlibStream &) = delete;
    ZlibStream &operator=(const ZlibStream &) = delete;

    ek_stream *get() const { return handle_; }
    ek_stream_zlib *record() const { return reinterpret_cast<ek_stream_zlib *>(handle_); }
    int64_t prop(int32_t id) const { return prop_of(handle_, id); }
    static int64_t prop_of(ek_stream *stream, int32_t id) {
        int64_t value = -999;
        EXPECT_EQ(ek_stream_zlib_get_prop_int64(stream, id, &value), EK_OK);
        return value;
    }

  private:
    ek_stream *handle_ = nullptr;
};

// Compresses input in pieces through a deflate stream onto a memory stream.
inline Bytes compress(const Bytes &input, int64_t window, int64_t level, size_t piece = 16384) {
    ZlibStream z(window, level);
    MemBuffer base;
    EXPECT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.get(), base.handle());
    for (size_t at = 0; at < input.size(); at += piece) {
        const auto n = static_cast<int32_t>(std::min(piece, input.size() - at));
        EXPECT_EQ(ek_stream_write(z.get(), input.data() + at, n), n);
    }
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
    return base.bytes();
}

// Inflates everything a deflate stream reads from a memory stream over
// compressed.
inline Bytes decompress(const Bytes &compressed, int64_t window) {
    ZlibStream z(window);
    MemBuffer base(compressed), out;
    EXPECT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.get(), base.handle());
    EXPECT_EQ(ek_stream_copy_to_end(out.handle(), z.get()), EK_OK);
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
    return out.bytes();
}

// python3's zlib over a file: "compress" with a level and window bits, or
// "decompress" with window bits; optionally with a preset dictionary.
inline int python_zlib(const std::string &op, const std::string &in, const std::string &out,
                       int wbits, int level = 6, const std::string &zdict = "") {
    const std::string script =
        "import sys, zlib\n"
        "op, src, dst, wbits, level, zdict = sys.argv[1:7]\n"
        "data = open(src, 'rb').read()\n"
        "extra = {'zdict': zdict.encode()} if zdict else {}\n"
        "if op == 'compress':\n"
        "    c = zlib.compressobj(int(level), zlib.DEFLATED, int(wbits), **extra)\n"
        "    data = c.compress(data) + c.flush()\n"
        "else:\n"
        "    d = zlib.decompressobj(int(wbits), **extra)\n"
        "    data = d.decompress(data) + d.flush()\n"
        "    assert d.eof, 'truncated'\n"
        "open(dst, 'wb').write(data)\n";
    return run("python3 -c \"" + script + "\" " + op + " '" + in + "' '" + out + "' " +
               std::to_string(wbits) + " " + std::to_string(level) + " '" + zdict + "'");
}

}  // namespace ek_test

#endif  // EK_TESTS_ZLIB_TEST_UTIL_H
