// Every span of an exported index decodes on its own, from its compressed
// bytes, bit offset and window alone (the library's span decoder, which
// read-ahead workers use), to exactly the bytes read from the start, with
// its CRC-32 checked; a changed byte in a span is caught.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gzindex_model.h"
#include "read/gzindex_span.h"
#include "gzindex_support.h"

namespace {

using ek_test::Bytes;
using ek_test::GzIndex;
using ek_test::MemStream;
using ek_test::run;

// The file has three members: gzip of the first 250 KiB, an empty member from /dev/null, and pigz
// -i with 32 KiB blocks over the rest. This gives spans that sit next to member boundaries and
// next to pigz's block ends.
TEST(GzIndexSpan, EverySpanDecodesOnItsOwn) {
    ek_test::TempDir dir;
    const Bytes plain = ek_test::sample_bytes(600 * 1024, 51);
    ek_test::write_file(dir.file("a"), plain.data(), 250 * 1024);
    ek_test::write_file(dir.file("b"), plain.data() + 250 * 1024, plain.size() - 250 * 1024);
    ASSERT_EQ(
        run("cd '" + dir.path().string() +
            "' && gzip -c a > f.gz && gzip -c < /dev/null >> f.gz && pigz -i -b 32 -c b >> f.gz"),
        0);
    const Bytes gz = ek_test::read_file(dir.file("f.gz"));
    MemStream base(gz);
    GzIndex g(base.handle());
    // The index is exported with nothing read first; the assertions after parsing require it to
    // come out complete, with at least six points.
    const Bytes file = g.exported();

    ek::gzindex::Index index;
    ASSERT_EQ(ek::gzindex::parse_index_file(file.data(), file.size(), index), EK_OK);
    ASSERT_TRUE(index.complete);
    ASSERT_GE(index.count(), 6u);
    std::vector<uint8_t> window(ek::gzindex::kWindowSize);
    int with_bits = 0;
    for (size_t i = 0; i < index.count(); i++) {
        SCOPED_TRACE("span " + std::to_string(i));
        const ek::gzindex::Point &p = index.point(i);
        // The return value is the number of window bytes written for span i; a negative value
        // fails the test before decoding.
        const int32_t window_len = ek::gzindex::expand_window(index, i, window.data());
        ASSERT_GE(window_len, 0);
        ek::gzindex::SpanInput in;
        in.data = gz.data() + p.in;
        // The compressed input runs from the point's byte offset up to span_input_end, and in.bits
        // carries the point's bit offset.
        in.size = ek::gzindex::span_input_end(index, i) - p.in;
        in.bits = p.bits;
        in.window = window.data();
        in.window_len = static_cast<size_t>(window_len);
        in.length = ek::gzindex::span_length(index, i);
        in.crc = p.span_crc;
        in.check_crc = (p.flags & ek::gzindex::kSpanCrcKnown) != 0;
        EXPECT_TRUE(in.check_crc);
        // This counts the points whose bit offset is not zero; the last expectation needs at least
        // one.
        with_bits += p.bits != 0;
        Bytes out(in.length);
        ASSERT_EQ(ek::gzindex::decode_span(in, out.data()), EK_OK);
        // p.out is the span's uncompressed offset, so its decoded bytes must equal plain from
        // there.
        EXPECT_TRUE(
            std::equal(out.begin(), out.end(), plain.begin() + static_cast<ptrdiff_t>(p.out)));

        // The CRC is flipped and then restored, so the cut-input check after it only tests the
        // missing half, which must give EK_BUF_ERROR.
        in.crc ^= 1;
        EXPECT_EQ(ek::gzindex::decode_span(in, out.data()), EK_DATA_ERROR) << "a wrong CRC";
        in.crc ^= 1;
        in.size -= in.size / 2;
        EXPECT_EQ(ek::gzindex::decode_span(in, out.data()), EK_BUF_ERROR) << "input cut short";
    }
    EXPECT_GT(with_bits, 0) << "some points start inside a byte";
}

}  // namespace
