// The ISA-L stream over memory streams: header rules, errors, trailing bytes,
// the input limit, properties and the life cycle.

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "../zlib/zlib_test_util.h"
#include "isal_test_util.h"

namespace {

using ek_test::Bytes;
using ek_test::bytes_of;
using ek_test::cat;
using ek_test::IsalStream;
using ek_test::MemStream;
using ek_test::Outcome;
using ek_test::read_all;
using ek_test::read_clean;
using ek_test::ReadOptions;

// Twenty thousand sample bytes serve as the plain text of most members, and every failing read's
// output is checked as a prefix of them.
const Bytes kText = ek_test::sample_bytes(20000, 5);

// Low byte first, as the gzip trailer stores its CRC-32 and length: for example, 20000 (0x4E20)
// gives 20 4E 00 00.
Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// zlib's crc32 starting from 0 over the whole buffer; the header CRC below keeps only its low two
// bytes.
uint32_t crc_of(const Bytes &b) {
    return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

// The windows here follow one rule throughout the file: 31 is gzip framing, 15 is zlib framing and
// -15 is bare deflate. The level is 6.
Bytes raw_deflate(const Bytes &plain) {
    return ek_test::compress(plain, -15, 6);
}

// A gzip member with the given header, made by hand around raw deflate data.
Bytes member(const Bytes &header, const Bytes &plain = kText) {
    // The member is laid out as the header, the deflate data, the CRC-32 of the plain bytes, and
    // then their length (the low 32 bits of the size), both of the last two little-endian.
    return cat(cat(cat(header, raw_deflate(plain)), le32(crc_of(plain))),
               le32(static_cast<uint32_t>(plain.size())));
}

// The ten fixed header bytes with the given method and flags.
Bytes fixed(uint8_t method = 8, uint8_t flags = 0) {
    // The 1f 8b magic is followed by the method byte (8 for deflate), the flag byte, four zero
    // time bytes and a zero extra-flags byte, with 3 in the last byte.
    return {0x1f, 0x8b, method, flags, 0, 0, 0, 0, 0, 3};
}

// This appends the low two bytes of the CRC-32 of everything before them. The reader only expects
// them when flag 0x02 is set. For fixed(8, 0x02), the 10 bytes become 12: index 10 is the first
// CRC byte, and a cut at 11 keeps only that byte.
Bytes with_header_crc(Bytes header) {
    const uint32_t crc = crc_of(header);
    header.push_back(static_cast<uint8_t>(crc));
    header.push_back(static_cast<uint8_t>(crc >> 8));
    return header;
}

// This keeps the first n bytes; n must not exceed b.size().
Bytes cut(const Bytes &b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(n));
}

// XORs one byte: mask 1 at n-8 changes the lowest byte of the stored CRC-32, and at n-4 the lowest
// byte of the stored length.
Bytes flipped(Bytes b, size_t at, uint8_t mask) {
    b[at] ^= mask;
    return b;
}

// kGzip is one gzip member of kText with no optional header fields; kZlib is the same text in zlib
// framing.
const Bytes kGzip = member(fixed());
const Bytes kZlib = ek_test::compress(kText, 15, 6);

// Each case holds the input, the window it is read with, the status the read must fail with and
// the code ek_stream_isal_error must then give.
struct Refusal {
    const char *name;
    Bytes input;
    int64_t window;
    int32_t status;
    int32_t error;  // ISA-L's code
};

TEST(IsalStream, RefusesBadOrCutData) {
    const size_t n = kGzip.size();
    // Input that runs out must give EK_BUF_ERROR with ISAL_END_INPUT, and malformed input
    // EK_DATA_ERROR with the code naming what is wrong.
    const Refusal cases[] = {
        {"empty", {}, 31, EK_BUF_ERROR, ISAL_END_INPUT},
        {"magic only", bytes_of("\x1f\x8b"), 31, EK_BUF_ERROR, ISAL_END_INPUT},
        {"cut in the fixed bytes", cut(kGzip, 9), 31, EK_BUF_ERROR, ISAL_END_INPUT},
        {"cut in the data", cut(kGzip, n / 2), 31, EK_BUF_ERROR, ISAL_END_INPUT},
        {"cut in the trailer", cut(kGzip, n - 1), 31, EK_BUF_ERROR, ISAL_END_INPUT},
        {"first byte not magic", flipped(kGzip, 0, 1), 31, EK_DATA_ERROR, ISAL_INVALID_WRAPPER},
        {"second byte not magic", flipped(kGzip, 1, 0x80), 31, EK_DATA_ERROR, ISAL_INVALID_WRAPPER},
        {"zlib data read as gzip", kZlib, 31, EK_DATA_ERROR, ISAL_INVALID_WRAPPER},
        {"method 7", member(fixed(7)), 31, EK_DATA_ERROR, ISAL_UNSUPPORTED_METHOD},
        {"reserved flag 0x20", member(fixed(8, 0x20)), 31, EK_DATA_ERROR, ISAL_INVALID_WRAPPER},
        {"reserved flag 0x80", member(fixed(8, 0x80)), 31, EK_DATA_ERROR, ISAL_INVALID_WRAPPER},
        {"extra longer than the file",
         cat(fixed(8, 0x04), bytes_of(std::string("\xff\x00"
                                                  "abc",
                                                  5))),
         31, EK_BUF_ERROR, ISAL_END_INPUT},
        {"name without its end", cat(fixed(8, 0x08), bytes_of("name")), 31, EK_BUF_ERROR,
         ISAL_END_INPUT},
        {"comment without its end", cat(fixed(8, 0x10), bytes_of("note")), 31, EK_BUF_ERROR,
         ISAL_END_INPUT},
        {"header CRC wrong", member(flipped(with_header_crc(fixed(8, 0x02)), 10, 1)), 31,
         EK_DATA_ERROR, ISAL_INCORRECT_CHECKSUM},
        {"header CRC cut", cut(with_header_crc(fixed(8, 0x02)), 11), 31, EK_BUF_ERROR,
         ISAL_END_INPUT},
        {"CRC-32 wrong", flipped(kGzip, n - 8, 1), 31, EK_DATA_ERROR, ISAL_INCORRECT_CHECKSUM},
        {"length wrong", flipped(kGzip, n - 4, 1), 31, EK_DATA_ERROR, ISAL_INCORRECT_CHECKSUM},
        {"length off by 2^32", flipped(kGzip, n - 1, 1), 31, EK_DATA_ERROR,
         ISAL_INCORRECT_CHECKSUM},
        // Final block of the reserved type 3.
        {"reserved block type", cat(fixed(), bytes_of("\x07\x00\x00\x00\x00\x00\x00\x00")), 31,
         EK_DATA_ERROR, ISAL_INVALID_BLOCK},
        {"zlib: header check", flipped(kZlib, 1, 1), 15, EK_DATA_ERROR, ISAL_INVALID_WRAPPER},
        {"zlib: method 7", bytes_of("\x77\x09"), 15, EK_DATA_ERROR, ISAL_UNSUPPORTED_METHOD},
        {"zlib: window 2^16", bytes_of("\x88\x1c"), 15, EK_DATA_ERROR, ISAL_INVALID_WRAPPER},
        {"zlib: preset dictionary", bytes_of("\x78\xbb\x00\x00\x00\x01"), 15, EK_DATA_ERROR,
         ISAL_NEED_DICT},
        {"zlib: Adler-32 wrong", flipped(kZlib, kZlib.size() - 1, 1), 15, EK_DATA_ERROR,
         ISAL_INCORRECT_CHECKSUM},
        {"zlib: cut in the trailer", cut(kZlib, kZlib.size() - 1), 15, EK_BUF_ERROR,
         ISAL_END_INPUT},
        {"zlib: header only", cut(kZlib, 2), 15, EK_BUF_ERROR, ISAL_END_INPUT},
        {"raw: empty", {}, -15, EK_BUF_ERROR, ISAL_END_INPUT},
        {"raw: cut", cut(raw_deflate(kText), 100), -15, EK_BUF_ERROR, ISAL_END_INPUT},
        {"raw: reserved block type", bytes_of("\x07\x00"), -15, EK_DATA_ERROR, ISAL_INVALID_BLOCK},
    };
    // Every case is read with every mix of base chunk and read size, and all mixes must fail the
    // same way.
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // before holds the output of the first mix; every later mix must hand out just as many
        // bytes before failing.
        Bytes before;  // what the first way of reading handed out before the failure
        bool first = true;
        // With chunk 0 the base hands out as much as asked. With 1 it hands out one byte per read,
        // so each header field and the trailer arrive split.
        for (const int32_t chunk : {0, 1}) {
            // Read sizes below, at and above the stream's output buffer.
            for (const int32_t read_size : {16384, 1, 3000, 1 << 20}) {
                SCOPED_TRACE(std::to_string(chunk) + " " + std::to_string(read_size));
                // The fields are window, read size, base chunk and the input limit, where 0 sets
                // no limit.
                const Outcome o = read_all(c.input, {c.window, read_size, chunk, 0});
                EXPECT_EQ(o.status, c.status);
                EXPECT_EQ(o.error, c.error);
                // again is one more read after the failure, which must repeat the failing status
                // rather than return 0 or more data.
                EXPECT_EQ(o.again, c.status) << "errors are sticky";
                // Once a read has failed, close must report EK_CLOSE_ERROR as well.
                EXPECT_EQ(o.close, EK_CLOSE_ERROR);
                // total_out counts only bytes actually handed to the caller.
                EXPECT_EQ(o.total_out, static_cast<int64_t>(o.out.size()));
                // The bytes before a failure are good ones, and how the data
                // is read changes neither them nor where the failure comes.
                ASSERT_LE(o.out.size(), kText.size());
                EXPECT_TRUE(std::equal(o.out.begin(), o.out.end(), kText.begin()));
                if (first)
                    before = o.out;
                // On the first pass this compares before with itself, and from then on it pins the
                // failure point.
                EXPECT_EQ(o.out.size(), before.size());
                first = false;
            }
        }
    }
}

// total_in counts the bytes read as members; trailing counts the bytes after them that begin no
// member.
struct Trailing {
    const char *name;
    Bytes input;
    Bytes out;
    int64_t total_in;
    int64_t trailing;
};

// In gzip mode, bytes after a member that do not start with the full magic pair end the read
// cleanly and are counted as trailing. This includes a lone 0x1f and a run of bytes longer than
// one fill of the input buffer.
TEST(IsalStream, EndsAtBytesThatStartNoMember) {
    const Bytes hello = bytes_of("hello");
    const Bytes small = member(fixed(), hello);
    // m is one member's size; after two members total_in must be 2m.
    const int64_t m = static_cast<int64_t>(small.size());
    const Trailing cases[] = {
        {"nothing after", small, hello, m, 0},
        {"text after", cat(small, bytes_of("garbage")), hello, m, 7},
        {"half a magic", cat(small, bytes_of("\x1f")), hello, m, 1},
        {"magic reversed", cat(small, bytes_of("\x8b\x1f")), hello, m, 2},
        {"zeros beyond a refill", cat(small, Bytes(70000, 0)), hello, m, 70000},
        {"after two members", cat(cat(small, small), bytes_of("xy")), cat(hello, hello), 2 * m, 2},
    };
    for (const Trailing &c : cases) {
        SCOPED_TRACE(c.name);
        for (const int32_t chunk : {0, 1}) {
            const Outcome o = read_all(c.input, {31, 16384, chunk, 0});
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.close, EK_OK);
            EXPECT_EQ(o.out, c.out);
            EXPECT_EQ(o.total_in, c.total_in);
            EXPECT_EQ(o.trailing, c.trailing);
        }
    }
}

// Once the full magic pair follows a member, the reader is committed to another member. A bare
// pair is then cut data, and a pair followed by method 9 is a data error.
TEST(IsalStream, BytesAfterAMemberThatStartOneMustBeOne) {
    const Bytes small = member(fixed(), bytes_of("hello"));
    EXPECT_EQ(read_all(cat(small, bytes_of("\x1f\x8b"))).status, EK_BUF_ERROR);
    const Outcome o = read_all(cat(small, bytes_of("\x1f\x8b\x09\x00garbage")));
    EXPECT_EQ(o.status, EK_DATA_ERROR);
    EXPECT_EQ(o.error, ISAL_UNSUPPORTED_METHOD);
}

// zlib and raw deflate data end where their data ends; what follows is
// neither read as data nor counted.
TEST(IsalStream, ZlibAndRawEndAtTheirData) {
    const Bytes raw = raw_deflate(kText);
    // Each window is paired with data in its own framing.
    for (const auto &[window, packed] : {std::pair<int64_t, Bytes>{15, kZlib}, {-15, raw}}) {
        SCOPED_TRACE(window);
        const Outcome o = read_all(cat(packed, bytes_of("xyz")), {window, 16384, 0, 0});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, kText);
        // total_in stops at the end of the packed data, and the three bytes after it are not
        // counted as trailing, unlike in gzip mode.
        EXPECT_EQ(o.total_in, static_cast<int64_t>(packed.size()));
        EXPECT_EQ(o.trailing, 0);
    }
}

TEST(IsalStream, HeaderFieldsAreSkipped) {
    // FEXTRA with an empty field, an empty FNAME, FCOMMENT, and FHCRC last.
    Bytes header = cat(fixed(8, 0x1f), bytes_of(std::string("\x00\x00\x00no name\x00", 11)));
    header = with_header_crc(header);
    EXPECT_EQ(read_clean(member(header)), kText);
    // Reads of 7 bytes with a one-byte base chunk make each optional header field and the header
    // CRC arrive in pieces.
    EXPECT_EQ(read_clean(member(header), {31, 7, 1, 0}), kText);
}

TEST(IsalStream, LimitBoundsWhatIsTakenFromTheBase) {
    const Bytes small = member(fixed(), bytes_of("hello"));
    const Bytes two = cat(small, small);
    const int64_t m = static_cast<int64_t>(small.size());
    struct Limit {
        int64_t limit;
        int32_t status;
        size_t out;
    };
    // With two members of m bytes: -1, 0 and 2m give both (10 bytes). m and m+1 end cleanly after
    // the first, the one extra byte being half a magic. m+2 reaches the full magic, so the cut
    // second member fails. m-1 cuts the first member's trailer, and 1 gives no output.
    for (const Limit &c : {Limit{-1, 0, 10}, Limit{0, 0, 10}, Limit{2 * m, 0, 10}, Limit{m, 0, 5},
                           Limit{m + 1, 0, 5}, Limit{m + 2, EK_BUF_ERROR, 5},
                           Limit{m - 1, EK_BUF_ERROR, 5}, Limit{1, EK_BUF_ERROR, 0}}) {
        SCOPED_TRACE(c.limit);
        const Outcome o = read_all(two, {31, 16384, 0, c.limit});
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out.size(), c.out);
        if (c.limit > 0) {
            // A limit of 0 or below means none, so only positive limits bound what the base hands
            // out.
            EXPECT_LE(o.base_taken, c.limit);
        }
    }
}

TEST(IsalStream, FailingBaseReadIsReturnedAndSticky) {
    // Stored data beyond the stream's input buffer, so that the base is read
    // again after the first read.
    const Bytes noise = ek_test::sample_bytes(200000, 9);
    // Level 0 stores the noise, so the packed form is longer than 200000 bytes and the base must
    // be read again well after the first read.
    const Bytes packed = ek_test::compress(noise, 31, 0);
    IsalStream s;
    MemStream base(packed);
    ASSERT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(s.get(), base.handle());
    Bytes piece(1000);
    ASSERT_EQ(ek_stream_read(s.get(), piece.data(), 1000), 1000);
    // The failure is armed only after the first read succeeded, so it strikes on a later base
    // read.
    base.fail_read = EK_READ_ERROR;
    int32_t n = 0;
    // Data already buffered may still come out in successful reads before the base's failure
    // reaches the caller.
    while ((n = ek_stream_read(s.get(), piece.data(), 1000)) > 0) {
    }
    EXPECT_EQ(n, EK_READ_ERROR);
    EXPECT_EQ(ek_stream_read(s.get(), piece.data(), 1000), EK_READ_ERROR);
    // Even a zero-length read reports the sticky failure rather than 0.
    EXPECT_EQ(ek_stream_isal_read(s.get(), piece.data(), 0), EK_READ_ERROR);
    // The failure came from the base, not from ISA-L, so the ISA-L error code stays 0.
    EXPECT_EQ(ek_stream_isal_error(s.get()), 0);
    EXPECT_EQ(ek_stream_isal_close(s.get()), EK_CLOSE_ERROR);
}

TEST(IsalStream, OpenTakesReadingWithAKnownWindow) {
    struct OpenCase {
        int32_t mode;
        int64_t window;
        int32_t result;
    };
    // Any mode with READ is taken, CREATE included; WRITE alone, READ with WRITE, and 0 are
    // refused. is_open must echo open's result.
    for (const OpenCase &c :
         {OpenCase{EK_OPEN_MODE_READ, 31, EK_OK}, OpenCase{EK_OPEN_MODE_READ, 15, EK_OK},
          OpenCase{EK_OPEN_MODE_READ, -15, EK_OK},
          OpenCase{EK_OPEN_MODE_READ | EK_OPEN_MODE_CREATE, 31, EK_OK},
          OpenCase{EK_OPEN_MODE_WRITE, 31, EK_OPEN_ERROR},
          OpenCase{EK_OPEN_MODE_READ | EK_OPEN_MODE_WRITE, 31, EK_OPEN_ERROR},
          OpenCase{0, 31, EK_OPEN_ERROR}}) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.window));
        IsalStream s(c.window);
        EXPECT_EQ(ek_stream_isal_open(s.get(), nullptr, c.mode), c.result);
        EXPECT_EQ(ek_stream_isal_is_open(s.get()), c.result);
    }
    // A window the stream does not know is refused when set, so that open
    // never meets one; the value in force stays.
    for (const int64_t window : {int64_t{47}, int64_t{9}, int64_t{0}, int64_t{16}, int64_t{-31},
                                 (int64_t{1} << 32) + 31}) {
        SCOPED_TRACE(window);
        IsalStream s(15);
        EXPECT_EQ(ek_stream_isal_set_prop_int64(s.get(), EK_STREAM_PROP_COMPRESS_WINDOW, window),
                  EK_PARAM_ERROR);
        // The refused set leaves the 15 given at construction.
        EXPECT_EQ(s.prop(EK_STREAM_PROP_COMPRESS_WINDOW), 15);
        EXPECT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    }
}

// The framing is the window's value at open. A set while open is refused
// and changes nothing, whatever it asks for: a gzip stream still reads every
// member, a zlib or raw one still ends at its data, before a gzip member.
TEST(IsalStream, WindowStaysAsOpenedWhileOpen) {
    // Long enough that the set lands inside the first member.
    const Bytes plain = ek_test::sample_bytes(600000, 3);
    const Bytes gz = member(fixed(), plain);
    struct Framing {
        int64_t window;
        Bytes input;
        Bytes out;
    };
    const Framing framings[] = {
        {31, cat(cat(gz, gz), gz), cat(cat(plain, plain), plain)},
        {15, cat(ek_test::compress(plain, 15, 6), gz), plain},
        {-15, cat(raw_deflate(plain), gz), plain},
    };
    // Only 100 bytes are read before the set, well inside the first 600000-byte member.
    constexpr int32_t kFirst = 100;
    for (const Framing &f : framings) {
        // Even the windows accepted before open are refused while open, including the one already
        // in force.
        for (const int64_t set : {int64_t{31}, int64_t{15}, int64_t{-15}, int64_t{0}, int64_t{9},
                                  (int64_t{1} << 32) + 15}) {
            SCOPED_TRACE(std::to_string(f.window) + " then " + std::to_string(set));
            IsalStream s(f.window);
            MemStream base(f.input);
            ASSERT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
            ek_stream_set_base(s.get(), base.handle());
            Bytes first(kFirst);
            ASSERT_EQ(ek_stream_read(s.get(), first.data(), kFirst), kFirst);
            EXPECT_EQ(ek_stream_isal_set_prop_int64(s.get(), EK_STREAM_PROP_COMPRESS_WINDOW, set),
                      EK_PARAM_ERROR);
            EXPECT_EQ(s.prop(EK_STREAM_PROP_COMPRESS_WINDOW), f.window);
            MemStream rest;
            EXPECT_EQ(ek_stream_copy_to_end(rest.handle(), s.get()), EK_OK);
            // gzip reads all three members; zlib and raw stop at their own data, and the gzip
            // member after it is not read.
            EXPECT_TRUE(cat(first, rest.data) == f.out)
                << (first.size() + rest.data.size()) << " bytes of " << f.out.size();
            EXPECT_EQ(ek_stream_isal_close(s.get()), EK_OK);
        }
    }
}

// Reads of every size in turn, below and above the stream's output buffer,
// so that bytes held from one read lead the next, which may then be decoded
// straight into the caller's buffer.
TEST(IsalStream, ReadsOfMixedSizesGiveTheSameBytes) {
    const Bytes plain = ek_test::sample_bytes(700000, 8);
    const Bytes gz = member(fixed(), plain);
    const Bytes want = cat(cat(plain, plain), plain);
    IsalStream s;
    MemStream base(cat(cat(gz, gz), gz));
    ASSERT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(s.get(), base.handle());
    // The sizes fall on both sides of EK_STREAM_ISAL_OUTPUT_SIZE, including the size itself, so
    // held-over bytes and direct decoding alternate.
    constexpr int32_t kSizes[] = {100, 1 << 20, 1, 16384, EK_STREAM_ISAL_OUTPUT_SIZE, 300000};
    Bytes got, piece(1 << 20);
    // i cycles through kSizes by remainder until a read returns 0.
    for (size_t i = 0;; i++) {
        const int32_t size = kSizes[i % std::size(kSizes)];
        const int32_t n = ek_stream_read(s.get(), piece.data(), size);
        ASSERT_GE(n, 0);
        if (n == 0)
            break;
        // Every read but the last is filled.
        if (got.size() + static_cast<size_t>(n) < want.size()) {
            // A short read is allowed only when it brings the total to the end of the data.
            EXPECT_EQ(n, size);
        }
        got.insert(got.end(), piece.begin(), piece.begin() + n);
    }
    EXPECT_TRUE(got == want) << got.size() << " bytes of " << want.size();
    EXPECT_EQ(s.prop(EK_STREAM_PROP_TOTAL_OUT), static_cast<int64_t>(want.size()));
    EXPECT_EQ(ek_stream_isal_close(s.get()), EK_OK);
}

// Before the first open, is_open reports EK_OPEN_ERROR.
TEST(IsalStream, OneObjectServesSeveralCycles) {
    IsalStream s;
    EXPECT_EQ(ek_stream_isal_is_open(s.get()), EK_OPEN_ERROR);
    // Thirty bytes end inside the deflate data, so the first cycle fails with cut input.
    MemStream bad(cut(kGzip, 30));
    ASSERT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    // A second open while already open is refused.
    EXPECT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OPEN_ERROR);
    ek_stream_set_base(s.get(), bad.handle());
    MemStream out;
    // The copy reports the failing read as EK_STREAM_ERROR.
    EXPECT_EQ(ek_stream_copy_to_end(out.handle(), s.get()), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_isal_close(s.get()), EK_CLOSE_ERROR);
    EXPECT_EQ(ek_stream_isal_is_open(s.get()), EK_OPEN_ERROR);

    // A new cycle forgets the failure and the counters.
    MemStream good(cat(kGzip, bytes_of("tail")));
    ASSERT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(s.get(), good.handle());
    MemStream out2;
    EXPECT_EQ(ek_stream_copy_to_end(out2.handle(), s.get()), EK_OK);
    EXPECT_EQ(out2.data, kText);
    EXPECT_EQ(s.prop(EK_STREAM_PROP_TOTAL_IN), static_cast<int64_t>(kGzip.size()));
    EXPECT_EQ(s.prop(EK_STREAM_PROP_TOTAL_OUT), static_cast<int64_t>(kText.size()));
    // The four bytes of "tail" after the member count as trailing, not as input.
    EXPECT_EQ(s.prop(EK_STREAM_PROP_TRAILING_BYTES), 4);
    EXPECT_EQ(ek_stream_isal_error(s.get()), 0);
    EXPECT_EQ(ek_stream_isal_close(s.get()), EK_OK);
}

// The defaults are a gzip window, no input limit, and zero header size and trailing count.
TEST(IsalStream, Properties) {
    IsalStream s;
    EXPECT_EQ(s.prop(EK_STREAM_PROP_COMPRESS_WINDOW), 31);
    EXPECT_EQ(s.prop(EK_STREAM_PROP_TOTAL_IN_MAX), 0);
    EXPECT_EQ(s.prop(EK_STREAM_PROP_HEADER_SIZE), 0);
    EXPECT_EQ(s.prop(EK_STREAM_PROP_TRAILING_BYTES), 0);
    ek_stream *h = s.get();
    EXPECT_EQ(ek_stream_isal_set_prop_int64(h, EK_STREAM_PROP_COMPRESS_WINDOW, -15), EK_OK);
    EXPECT_EQ(s.prop(EK_STREAM_PROP_COMPRESS_WINDOW), -15);
    EXPECT_EQ(ek_stream_isal_set_prop_int64(h, EK_STREAM_PROP_TOTAL_IN_MAX, 77), EK_OK);
    EXPECT_EQ(s.prop(EK_STREAM_PROP_TOTAL_IN_MAX), 77);
    int64_t value = 5;
    // An id the stream lacks gives EK_EXIST_ERROR from get and leaves the output value at 5.
    for (const int32_t id : {EK_STREAM_PROP_TOTAL_OUT_MAX, EK_STREAM_PROP_COMPRESS_LEVEL, 99}) {
        EXPECT_EQ(ek_stream_isal_get_prop_int64(h, id, &value), EK_EXIST_ERROR);
        EXPECT_EQ(value, 5);
    }
    // The counters, the header size and the compress level are read-only or absent here, so
    // setting them is refused.
    for (const int32_t id :
         {EK_STREAM_PROP_TOTAL_IN, EK_STREAM_PROP_TOTAL_OUT, EK_STREAM_PROP_TRAILING_BYTES,
          EK_STREAM_PROP_HEADER_SIZE, EK_STREAM_PROP_COMPRESS_LEVEL, 99}) {
        EXPECT_EQ(ek_stream_isal_set_prop_int64(h, id, 1), EK_EXIST_ERROR);
    }
}

TEST(IsalStream, ReadsOnlyAndNeitherTellsNorSeeks) {
    IsalStream s;
    MemStream base(kGzip);
    ASSERT_EQ(ek_stream_isal_open(s.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(s.get(), base.handle());
    EXPECT_EQ(ek_stream_isal_write(s.get(), "x", 1), EK_WRITE_ERROR);
    EXPECT_EQ(ek_stream_isal_tell(s.get()), EK_TELL_ERROR);
    EXPECT_EQ(ek_stream_isal_seek(s.get(), 0, EK_SEEK_SET), EK_SEEK_ERROR);
    // A zero-length read needs no buffer and returns 0. A nonzero one with a null buffer, or any
    // read on a null stream, gives EK_PARAM_ERROR.
    EXPECT_EQ(ek_stream_isal_read(s.get(), nullptr, 0), 0);
    EXPECT_EQ(ek_stream_isal_read(s.get(), nullptr, 5), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_isal_read(nullptr, nullptr, 0), EK_PARAM_ERROR);
    // The stream's own interface is the one the stream type publishes.
    EXPECT_EQ(ek_stream_isal_get_interface(), ek_stream_get_interface(s.get()));
}

// Delete releases a stream left open in the middle of its data (the
// sanitizer build sees any leak).
TEST(IsalStream, DeleteFreesAnOpenStream) {
    MemStream base(kGzip);
    ek_stream *s = ek_stream_create(&s, ek_stream_isal_get_interface());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ek_stream_open(s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(s, base.handle());
    Bytes piece(100);
    EXPECT_EQ(ek_stream_read(s, piece.data(), 100), 100);
    // Delete must null the caller's pointer, and delete on nullptr must be accepted.
    ek_stream_delete(&s);
    EXPECT_EQ(s, nullptr);
    ek_stream_isal_delete(nullptr);
}

}  // namespace
