// The span decoders: libek's zlib decoder, and ISA-L's where this build has
// ek_isal, decode spans starting at member starts and at block boundaries of
// any bit, across member ends, of files made by zlib, gzip and pigz, to the
// bytes the file holds there. Truncated and corrupted spans fail.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "../zlib/zlib_test_util.h"
#include "ek/ek_gzindex_decoder.h"
#include "peer_program.h"
#include "sample_data.h"
#include "span_points.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#endif

namespace {

using ek_test::Bytes;
using ek_test::RefPoint;

std::vector<const ek_gzindex_decoder *> decoders() {
    std::vector<const ek_gzindex_decoder *> all{ek_gzindex_decoder_zlib()};
#ifdef EK_HAVE_ISAL
    all.push_back(ek_gzindex_decoder_isal());
#endif
    return all;
}

// A decoder state, destroyed at the end.
class State {
  public:
    explicit State(const ek_gzindex_decoder *d) : d_(d), state_(d->create()) {
        EXPECT_NE(state_, nullptr);
    }
    ~State() { d_->destroy(state_); }
    void *get() const { return state_; }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    // Decodes the span of gz from p of out_len bytes into *out.
    int32_t decode(const Bytes &gz, const Bytes &plain, const RefPoint &p, size_t out_len,
                   Bytes *out, uint32_t *crc, size_t in_len = SIZE_MAX) {
        out->assign(out_len, 0);
        ek_gzindex_span span{};
        span.in = gz.data() + p.in_byte;
        span.in_len = std::min(in_len, gz.size() - p.in_byte);
        span.skip_bits = p.skip_bits;
        span.at_header = p.at_header ? 1 : 0;
        if (!p.at_header)
            ek_test::window_before(plain, p.out, &span.window, &span.window_len);
        span.out = out->data();
        span.out_len = out_len;
        return d_->decode(state_, &span, crc);
    }

  private:
    const ek_gzindex_decoder *d_;
    void *state_;
};

Bytes gzip_of(const Bytes &input, int level) {
    return ek_test::compress(input, 31, level);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A peer's gzip of input, through a temporary file.
Bytes peer_gzip(const std::string &command, const Bytes &input) {
    ek_test::TempDir dir;
    ek_test::write_file(dir.file("in"), input);
    const std::string line = command + " < '" + dir.file("in") + "' > '" + dir.file("out") + "'";
    if (!ek_test::expect_program_of(line))
        return {};
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return ek_test::read_file(dir.file("out"));
}

struct Fixture {
    const char *name;
    Bytes gz;
};

std::vector<Fixture> fixtures() {
    const Bytes words = ek_test::sample_bytes(600000, 3);
    const Bytes noise = ek_test::sample_bytes(200000, 4, ek_test::Sample::noise);
    const Bytes small = ek_test::sample_bytes(3000, 5);
    return {
        {"one member", gzip_of(words, 6)},
        {"stored blocks", gzip_of(words, 0)},
        {"incompressible", gzip_of(noise, 6)},
        {"members, an empty one among them",
         concat({gzip_of(small, 6), gzip_of({}, 6), gzip_of(words, 1), gzip_of(small, 9)})},
        {"gzip -1", peer_gzip("gzip -1 -c", words)},
        {"pigz -i", peer_gzip("pigz -i -c", words)},
    };
}

// Every decoder gives the bytes of every span, with points taken at every
// block boundary and, for spans that cross member ends, only far apart.
TEST(GzindexDecoder, SpansFromEveryKindOfPoint) {
    bool saw_bits = false;
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.gz.empty());
        Bytes plain;
        const std::vector<RefPoint> all = ek_test::block_points(f.gz, &plain);
        for (const ek_gzindex_decoder *d : decoders()) {
            SCOPED_TRACE(d->name);
            State state(d);
            for (const size_t stride : {size_t{1}, size_t{7}}) {
                for (size_t i = 0; i < all.size(); i += stride) {
                    const size_t end = i + stride < all.size() ? all[i + stride].out : plain.size();
                    const RefPoint &p = all[i];
                    SCOPED_TRACE(testing::Message() << "point " << i << " stride " << stride);
                    saw_bits |= p.skip_bits != 0;
                    Bytes out;
                    uint32_t crc = 0;
                    ASSERT_EQ(state.decode(f.gz, plain, p, end - p.out, &out, &crc), EK_OK);
                    ASSERT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + p.out));
                    EXPECT_EQ(crc, crc32_z(0, out.data(), out.size()));
                }
            }
        }
    }
    EXPECT_TRUE(saw_bits) << "no point inside a byte";
}

// A span whose input is cut short is EK_BUF_ERROR; one with a byte changed
// fails or gives other bytes, never the right CRC with wrong bytes.
TEST(GzindexDecoder, TruncatedAndCorruptSpans) {
    const Bytes words = ek_test::sample_bytes(300000, 7);
    const Bytes gz = concat({gzip_of(words, 6), gzip_of(words, 6)});
    Bytes plain;
    const std::vector<RefPoint> points = ek_test::block_points(gz, &plain);
    ASSERT_GT(points.size(), 4u);
    const RefPoint &p = points[1];
    const size_t len = plain.size() - p.out;  // across the member end
    for (const ek_gzindex_decoder *d : decoders()) {
        SCOPED_TRACE(d->name);
        State state(d);
        Bytes out;
        uint32_t crc = 0;
        for (const size_t cut : {size_t{0}, size_t{1}, size_t{5000}, gz.size() - p.in_byte - 2000})
            EXPECT_EQ(state.decode(gz, plain, p, len, &out, &crc, cut), EK_BUF_ERROR) << cut;
        const uint32_t good = static_cast<uint32_t>(crc32_z(0, plain.data() + p.out, len));
        for (const size_t at : {p.in_byte + 100, p.in_byte + 20000, gz.size() / 2 + 50}) {
            Bytes bad = gz;
            bad[at] ^= 0x5a;
            const int32_t result = state.decode(bad, plain, p, len, &out, &crc);
            EXPECT_TRUE(result != EK_OK || crc != good) << "changed byte " << at;
        }
        // A good span after failures: the state recovers.
        ASSERT_EQ(state.decode(gz, plain, p, len, &out, &crc), EK_OK);
        EXPECT_EQ(crc, good);
    }
}

// The member a span begins in: its trailer is handed back where it ends in
// the span, and a span that must end its member fails when the data goes on
// (a byte more) or stops short (the trailer cut off).
TEST(GzindexDecoder, MemberEndsAndTrailers) {
    const Bytes first = ek_test::sample_bytes(200000, 3);
    const Bytes second = ek_test::sample_bytes(50000, 4);
    const Bytes gz_first = gzip_of(first, 6);
    const Bytes gz = concat({gz_first, gzip_of(second, 6)});
    constexpr size_t kHeader = 10;  // zlib's gzip header: no name, no extra field
    const auto crc_first = static_cast<uint32_t>(crc32_z(0, first.data(), first.size()));
    struct Case {
        size_t out_len;
        size_t in_len;
        uint32_t must_end;
        int32_t status;
        bool ended;
    };
    const size_t whole = first.size() + second.size();
    const Case cases[] = {
        {first.size(), gz_first.size() - kHeader, 1, EK_OK, true},
        {first.size(), gz_first.size() - kHeader - 1, 1, EK_BUF_ERROR, false},
        {first.size() - 1, gz_first.size() - kHeader, 1, EK_DATA_ERROR, false},
        {first.size() - 1, gz_first.size() - kHeader, 0, EK_OK, false},
        {whole, gz.size() - kHeader, 1, EK_OK, true},
        {whole, gz.size() - kHeader, 0, EK_OK, true},
        {whole - 1, gz.size() - kHeader, 1, EK_DATA_ERROR, false},
    };
    Bytes plain = first;
    plain.insert(plain.end(), second.begin(), second.end());
    for (const ek_gzindex_decoder *d : decoders()) {
        State state(d);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(d->name) + " out " + std::to_string(c.out_len) + " in " +
                         std::to_string(c.in_len) + " must_end " + std::to_string(c.must_end));
            Bytes out(c.out_len);
            ek_gzindex_span span{};
            span.in = gz.data() + kHeader;
            span.in_len = c.in_len;
            span.out = out.data();
            span.out_len = c.out_len;
            span.must_end = c.must_end;
            uint32_t crc = 0;
            ASSERT_EQ(d->decode(state.get(), &span, &crc), c.status);
            if (c.status != EK_OK)
                continue;
            EXPECT_EQ(0, std::memcmp(out.data(), plain.data(), c.out_len));
            EXPECT_EQ(span.member_ended != 0, c.ended);
            if (c.ended) {
                EXPECT_EQ(span.member_len, first.size());
                EXPECT_EQ(span.member_crc, crc_first);
                EXPECT_EQ(span.trailer_crc, crc_first);
                EXPECT_EQ(span.trailer_size, first.size());
            } else {
                EXPECT_EQ(span.member_len, c.out_len);
            }
            EXPECT_EQ(crc, static_cast<uint32_t>(crc32_z(0, out.data(), out.size())));
        }
    }
}

}  // namespace
