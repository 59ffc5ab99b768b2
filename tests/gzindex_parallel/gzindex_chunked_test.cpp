// The seekable reader's chunked first read of one long member on several
// threads, without an index: the same bytes as one thread for every thread
// count and range size (ranges smaller than a block included), the same
// status at the same offset for corrupt files, EK_BUF_ERROR for truncated
// ones, and an index left behind that exports, imports and reads back.
// Crafted data (hostile_data.h) reads as one thread reads it, within the
// memory the header states, without running away. A run decoder given
// input of a high ratio ends past its output cap at a true boundary.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../chunk/chunk_support.h"
#include "child_run.h"
#include "chunk/chunk_inflate.h"
#include "chunk/chunk_run.h"
#include "hostile_data.h"
#include "read/gzindex_chunked.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#endif
#include "parallel_support.h"
#include "sample_data.h"

namespace {

using ek_test::Bytes;
using ek_test::Reader;

const std::vector<int32_t> kPieces = {65536, 1, 7000, 300000};

// The run decoders the read may use once a window is known: zlib's inflate
// (none set), libek's table, and ISA-L's where it is built.
std::vector<const ek_gzindex_run_decoder *> run_decoders() {
    return {
        nullptr,
        ek_gzindex_run_decoder_zlib(),
#ifdef EK_HAVE_ISAL
        ek_gzindex_run_decoder_isal(),
#endif
    };
}

std::string name_of(const ek_gzindex_run_decoder *table) {
    return table == nullptr ? "inflate" : table->name;
}

// A reader on `threads` threads whose first read uses `table`.
struct RunReader : Reader {
    RunReader(const Bytes &gz, int64_t threads, const ek_gzindex_run_decoder *table)
        : Reader(gz, threads) {
        EXPECT_EQ(ek_stream_gzindex_set_run_decoder(get(), table), EK_OK);
    }
};

// The chunked read on, with ranges of chunk_input compressed bytes, while
// the object lives; `always`: even for data that hardly compresses.
class ChunkSize {
  public:
    explicit ChunkSize(size_t chunk_input, bool always = false) {
        ek::gzindex::chunked_configure(true, chunk_input, always);
    }
    ~ChunkSize() { ek::gzindex::chunked_configure(true, 0); }
    ChunkSize(const ChunkSize &) = delete;
    ChunkSize &operator=(const ChunkSize &) = delete;
};

Bytes words(size_t size, uint32_t seed = 1) {
    return ek_test::sample_bytes(size, seed);
}

struct Case {
    const char *name;
    std::string command;
    Bytes input;
};

Bytes concat(const Bytes &a, const Bytes &b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<Case> cases() {
    const Bytes text = words(3 << 20);
    const Bytes noise = ek_test::sample_bytes(1 << 20, 2, ek_test::Sample::noise);
    const Bytes zeros(8 << 20, 0);
    // Deflate data kept as it is in stored blocks: byte patterns that look
    // like block headers everywhere.
    const Bytes gz_in_stored = ek_test::peer_gzip("gzip -6", words(1 << 20, 3));
    return {
        {"gzip1", "gzip -1", text},
        {"gzip6", "gzip -6", text},
        {"gzip9", "gzip -9", text},
        {"pigz6", "pigz -6", text},
        {"stored", "gzip -6", noise},
        {"zeros", "gzip -9", zeros},
        {"headers_inside", "gzip -1", gz_in_stored},
    };
}

TEST(GzindexChunked, SameBytesForEveryThreadCountAndRangeSize) {
    for (const Case &c : cases()) {
        const Bytes gz = ek_test::peer_gzip(c.command, c.input);
        ASSERT_FALSE(gz.empty()) << c.name;
        for (const size_t chunk : {size_t{1000}, size_t{64} << 10, size_t{300} << 10}) {
            const ChunkSize set(chunk, true);
            for (const int64_t threads : {1, 2, 3, 8, 64}) {
                for (const ek_gzindex_run_decoder *table : run_decoders()) {
                    // Every run decoder on 2 threads; zlib's inflate on the others.
                    if (threads != 2 && table != nullptr)
                        continue;
                    SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk) +
                                 " threads " + std::to_string(threads) + " " + name_of(table));
                    RunReader reader(gz, threads, table);
                    int32_t status = 1;
                    const Bytes out = reader.read_all(kPieces, &status);
                    EXPECT_EQ(status, 0);
                    EXPECT_TRUE(out == c.input);
                }
            }
        }
    }
}

// A second member after the long one is read on the reader's own path.
TEST(GzindexChunked, MembersAfterTheFirstReadOn) {
    const Bytes a = words(1 << 20, 4), b = words(300000, 5);
    const Bytes gz =
        concat(concat(ek_test::peer_gzip("gzip -6", a), ek_test::peer_gzip("gzip", {})),
               ek_test::peer_gzip("gzip -6", b));
    const ChunkSize set(64 << 10);
    Reader reader(gz, 2);
    int32_t status = 1;
    EXPECT_TRUE(reader.read_all(kPieces, &status) == concat(a, b));
    EXPECT_EQ(status, 0);
}

// Whether it pays: a member that begins with a stored block, or whose first
// chunk hardly compresses, is read on one thread, and right.
TEST(GzindexChunked, DataThatHardlyCompressesReadsRight) {
    const Bytes noise = ek_test::sample_bytes(2 << 20, 11, ek_test::Sample::noise);
    const Bytes text_first = concat(words(20000, 12), noise);
    const ChunkSize set(64 << 10);
    for (const Bytes &input : {noise, text_first}) {
        Reader reader(ek_test::peer_gzip("gzip -6", input), 2);
        int32_t status = 1;
        EXPECT_TRUE(reader.read_all(kPieces, &status) == input);
        EXPECT_EQ(status, 0);
    }
}

TEST(GzindexChunked, CorruptionGivesWhatOneThreadGives) {
    const Bytes input = words(2 << 20, 6);
    const Bytes gz = ek_test::peer_gzip("gzip -6", input);
    constexpr size_t kChunk = 64 << 10;
    const ChunkSize set(kChunk);
    for (size_t at = 100; at + 8 < gz.size(); at += kChunk) {
        for (const size_t where : {at, gz.size() - 6}) {
            SCOPED_TRACE("byte " + std::to_string(where));
            Bytes bad = gz;
            bad[where] ^= 0x20;
            Reader one(bad, 1);
            int32_t one_status = 1;
            const Bytes one_out = one.read_all(kPieces, &one_status);
            for (const int64_t threads : {2, 3, 64}) {
                for (const ek_gzindex_run_decoder *table : run_decoders()) {
                    if (threads != 2 && table != nullptr)
                        continue;
                    RunReader many(bad, threads, table);
                    int32_t status = 1;
                    const Bytes out = many.read_all(kPieces, &status);
                    const std::string which = std::to_string(threads) + " " + name_of(table);
                    EXPECT_EQ(status, one_status) << which;
                    EXPECT_EQ(out.size(), one_out.size()) << which;
                    EXPECT_TRUE(out == one_out) << which;
                    if (status == 0) {
                        EXPECT_TRUE(out == input) << which;
                    }
                }
            }
        }
    }
}

TEST(GzindexChunked, TruncationIsBufError) {
    const Bytes input = words(1 << 20, 7);
    const Bytes gz = ek_test::peer_gzip("gzip -6", input);
    const ChunkSize set(64 << 10);
    for (const size_t keep : {size_t{200000}, gz.size() / 2, gz.size() - 9, gz.size() - 1}) {
        SCOPED_TRACE(keep);
        const Bytes cut(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(keep));
        for (const ek_gzindex_run_decoder *table : run_decoders()) {
            RunReader reader(cut, 2, table);
            int32_t status = 1;
            const Bytes out = reader.read_all(kPieces, &status);
            EXPECT_EQ(status, EK_BUF_ERROR) << name_of(table);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin())) << name_of(table);
        }
    }
}

TEST(GzindexChunked, IndexLeftBehindReadsBack) {
    const Bytes input = words(3 << 20, 8);
    const Bytes gz = ek_test::peer_gzip("gzip -6", input);
    const ChunkSize set(64 << 10);
    Bytes index;
    {
        Reader reader(gz, 2);
        int32_t status = 1;
        EXPECT_TRUE(reader.read_all(kPieces, &status) == input);
        EXPECT_EQ(status, 0);
        index = reader.exported();
    }
    const ek_test::IndexFile parsed = ek_test::parse_index(index);
    ASSERT_GT(parsed.points.size(), 4u);
    EXPECT_EQ(parsed.uncompressed, input.size());
    for (size_t i = 1; i < parsed.points.size(); i++)
        EXPECT_GE(parsed.points[i].out - parsed.points[i - 1].out, ek_test::kSpacing) << i;
    for (const int64_t threads : {1, 2}) {
        Reader reader(gz, threads);
        ASSERT_EQ(reader.import(index), EK_OK);
        ek_test::Rng rng(9);
        for (int i = 0; i < 20; i++) {
            const size_t at = static_cast<size_t>(rng.next() % (input.size() - 5000));
            ASSERT_EQ(ek_stream_seek(reader.get(), static_cast<int64_t>(at), EK_SEEK_SET), EK_OK);
            uint8_t buffer[5000];
            ASSERT_EQ(ek_stream_read(reader.get(), buffer, sizeof buffer), 5000);
            EXPECT_TRUE(
                std::equal(buffer, buffer + 5000, input.begin() + static_cast<std::ptrdiff_t>(at)))
                << at;
        }
    }
}

// A seek during the chunked read drops it; reading goes on right.
TEST(GzindexChunked, SeekWhileReading) {
    const Bytes input = words(2 << 20, 10);
    const Bytes gz = ek_test::peer_gzip("gzip -6", input);
    const ChunkSize set(64 << 10);
    Reader reader(gz, 2);
    Bytes buffer(700000);
    ASSERT_EQ(ek_stream_read(reader.get(), buffer.data(), 700000), 700000);
    for (const size_t at : {size_t{100}, size_t{1500000}, size_t{650000}}) {
        ASSERT_EQ(ek_stream_seek(reader.get(), static_cast<int64_t>(at), EK_SEEK_SET), EK_OK);
        ASSERT_EQ(ek_stream_read(reader.get(), buffer.data(), 300000), 300000);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 300000,
                               input.begin() + static_cast<std::ptrdiff_t>(at)))
            << at;
    }
}

// A sanitizer's shadow memory counts in a peak: bounds are checked without.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Each case in a child under an alarm on 1, 2, 4 and 64 threads, with
// every run decoder that must agree: the status and bytes one thread gives
// (the offset of a failure included), and a peak memory below the case's
// bound. Old code failed these rows: false_starts ran for minutes (the
// search cost the range's size times its confirmation window, and a
// stopping read waited for every search: the alarm ended it on 64
// threads); zero_units held window-unknown symbols per range and grew with
// the threads (past the bound on 64; the benchmark shows the gigabytes of
// larger files); on the incomplete codes, the chunked read failed at
// another offset than one thread, which dropped the bytes zlib made in the
// call that failed. ISA-L's run decoder accepts a code whose missing
// symbols are unused, as the public header states: it is not asked to
// agree on those.
TEST(GzindexChunked, HostileDataReadsAsOneThreadDoes) {
    constexpr unsigned kAlarmSeconds = 30;
    constexpr long kNoBound = 0;
    struct HostileCase {
        const char *name;
        Bytes gz;
        Bytes plain;       // what a success must give
        bool valid;        // one thread reads it to its end (else: EK_DATA_ERROR)
        long bound_kb;     // the peak memory growth allowed on any thread count
        bool isal_agrees;  // ISA-L's run decoder must agree too
    };
    const ek_test::Crafted false_starts = ek_test::false_starts(words(200000, 21), 4 << 20);
    const ek_test::Crafted zero_units = ek_test::zero_units(words(150000, 22), 4, 16 << 10);
    const ek_test::Crafted litlen = ek_test::incomplete_code(words(400000, 23), words(400000, 24),
                                                             ek_test::Incomplete::kLitLen);
    const ek_test::Crafted dist =
        ek_test::incomplete_code(words(400000, 25), words(400000, 26), ek_test::Incomplete::kDist);
    const std::vector<HostileCase> table = {
        {"false_starts", false_starts.gz, false_starts.plain, true, kNoBound, true},
        {"zero_units", zero_units.gz, zero_units.plain, true, 256 << 10, true},
        {"incomplete_litlen", litlen.gz, litlen.plain, false, kNoBound, false},
        {"incomplete_dist", dist.gz, dist.plain, false, kNoBound, false},
    };
    const ChunkSize set(64 << 10);
    for (const HostileCase &c : table) {
        int32_t one_status = 1;
        const Bytes one_out = Reader(c.gz, 1).read_all(kPieces, &one_status);
        EXPECT_EQ(one_status, c.valid ? 0 : EK_DATA_ERROR) << c.name;
        EXPECT_TRUE(one_out.size() <= c.plain.size() &&
                    std::equal(one_out.begin(), one_out.end(), c.plain.begin()))
            << c.name;
        for (const int64_t threads : {1, 2, 4, 64}) {
            for (const ek_gzindex_run_decoder *decoder : run_decoders()) {
                if ((threads == 1 && decoder != nullptr) ||
                    (!c.isal_agrees && decoder != nullptr && std::string(decoder->name) == "isal"))
                    continue;
                SCOPED_TRACE(std::string(c.name) + " threads " + std::to_string(threads) + " " +
                             name_of(decoder));
                const ek_test::Outcome o = ek_test::in_child(
                    [&] {
                        // Compared as it comes: the peak is the reader's.
                        RunReader reader(c.gz, threads, decoder);
                        std::vector<uint8_t> buffer(300000);
                        size_t at = 0;
                        for (size_t i = 0;; ++i) {
                            const int32_t got = ek_stream_read(reader.get(), buffer.data(),
                                                               kPieces[i % kPieces.size()]);
                            if (got <= 0)
                                return got == one_status && at == one_out.size() ? 0 : 1;
                            const auto n = static_cast<size_t>(got);
                            if (n > one_out.size() - at ||
                                !std::equal(buffer.begin(), buffer.begin() + got,
                                            one_out.begin() + static_cast<std::ptrdiff_t>(at)))
                                return 2;
                            at += n;
                        }
                    },
                    kAlarmSeconds);
                EXPECT_EQ(o.status, 0);
                if (c.bound_kb != kNoBound && !kSanitized) {
                    EXPECT_LT(o.peak_growth_kb, c.bound_kb);
                }
            }
        }
    }
}

// Every run decoder, given data of a ratio near 15 (blocks of about 400 KiB
// of output) from its start, ends at a block boundary past a small output
// cap, within the slack, and the rest decodes from there with the window.
// Old code gave a table 1 MiB of input before it looked at the cap, passed
// the slack inside a block and failed the range: the first read of a
// gzip -6 file of text ended after its first range with ISA-L's decoder.
// libek's zlib table is not asked: it stands between two blocks only where
// its input ends at one, which steps of a few bytes seldom meet.
TEST(GzindexChunked, RunDecodersEndPastTheOutputCapAtABoundary) {
    Bytes plain;
    for (uint32_t i = 0; plain.size() < (size_t{24} << 20); ++i) {
        plain.push_back(static_cast<uint8_t>(i * 7919u % 251u));
        plain.insert(plain.end(), 40 + i % 23, static_cast<uint8_t>(i % 13));
    }
    const Bytes raw = ek_test::zlib_deflate(plain, 6);
    constexpr size_t kCap = 64 << 10;
    for (const ek_gzindex_run_decoder *table : run_decoders()) {
        if (table == ek_gzindex_run_decoder_zlib())
            continue;
        SCOPED_TRACE(name_of(table));
        ek::chunk::FastDecoder fast;
        fast.table = table;
        fast.state = table != nullptr ? table->create() : nullptr;
        ek::chunk::Output out;
        const ek::chunk::FastResult f = ek::chunk::decode_known(
            fast, raw.data(), raw.size(), 0, nullptr, 0, UINT64_MAX, false, kCap, &out);
        EXPECT_EQ(f.status, ek::chunk::ChunkedStatus::kOk);
        EXPECT_FALSE(f.last);
        EXPECT_GE(out.size, kCap);
        EXPECT_LE(out.size, kCap + ek::chunk::kKnownSlack);
        if (f.status == ek::chunk::ChunkedStatus::kOk && out.size >= ek::chunk::kWindowSize &&
            out.size < plain.size()) {
            EXPECT_TRUE(std::equal(out.data, out.data + out.size, plain.begin()));
            if (table != nullptr)
                table->destroy(fast.state);
            fast.state = table != nullptr ? table->create() : nullptr;
            ek::chunk::Output rest;
            const ek::chunk::FastResult g = ek::chunk::decode_known(
                fast, raw.data(), raw.size(), f.end_bit,
                plain.data() + out.size - ek::chunk::kWindowSize, ek::chunk::kWindowSize,
                UINT64_MAX, false, SIZE_MAX / 2, &rest);
            EXPECT_EQ(g.status, ek::chunk::ChunkedStatus::kOk);
            EXPECT_TRUE(g.last);
            EXPECT_TRUE(out.size + rest.size == plain.size() &&
                        std::equal(rest.data, rest.data + rest.size,
                                   plain.begin() + static_cast<std::ptrdiff_t>(out.size)));
            std::free(rest.data);
        }
        std::free(out.data);
        if (table != nullptr)
            table->destroy(fast.state);
    }
}

}  // namespace
