// gzip files by path: files made by gzip and pigz read through every member
// with and without the index beside them (fitting, of another file,
// damaged), on one thread and on two; files written by ek_gzfile read back
// by gzip and by ek_gzfile at random offsets (BGZF's .gzi matched with
// bgzip's own); a damaged file fails with a
// sentence and never hands out wrong bytes as good; misuse of the handle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "ek.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#include "ek/ek_pgz_isal.h"
#endif
#ifdef EK_HAVE_LIBDEFLATE
#include "ek/ek_pgz_libdeflate.h"
#endif
#include "peer_program.h"
#include "sample_data.h"
#include "scratch_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kPlainSize = 3 * 1024 * 1024 + 12345;

const Bytes &plain() {
    static const Bytes bytes = ek_test::sample_bytes(kPlainSize, 7);
    return bytes;
}

bool run(const std::string &command) {
    if (!ek_test::expect_program_of(command))
        return false;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

// Writes the index of a gzip file, in the library's format, to index_path.
void export_index(const std::string &gz_path, const std::string &index_path) {
    ek_stream *file = ek_stream_os_create(nullptr);
    ek_stream *target = ek_stream_os_create(nullptr);
    ek_stream *gz = ek_stream_gzindex_create(nullptr);
    ASSERT_EQ(ek_stream_os_open(file, gz_path.c_str(), EK_OPEN_MODE_READ), EK_OK);
    ASSERT_EQ(
        ek_stream_os_open(target, index_path.c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE),
        EK_OK);
    ek_stream_set_base(gz, file);
    ASSERT_EQ(ek_stream_gzindex_open(gz, nullptr, EK_OPEN_MODE_READ), EK_OK);
    EXPECT_EQ(ek_stream_gzindex_export(gz, target, EK_GZINDEX_FORMAT_EK), EK_OK);
    EXPECT_EQ(ek_stream_gzindex_close(gz), EK_OK);
    EXPECT_EQ(ek_stream_os_close(target), EK_OK);
    EXPECT_EQ(ek_stream_os_close(file), EK_OK);
    ek_stream_gzindex_delete(&gz);
    ek_stream_os_delete(&target);
    ek_stream_os_delete(&file);
}

// Takes the span CRCs out of an index file of the library's own format (as
// older versions saved it after a read through a member chain): each
// point's flag bit 1 and CRC field, and the file's CRC-32 made again.
void strip_span_crcs(const std::string &index_path) {
    Bytes bytes = ek_test::read_file(index_path);
    ASSERT_GT(bytes.size(), 68u);
    const uint32_t count =
        bytes[48] | bytes[49] << 8 | bytes[50] << 16 | static_cast<uint32_t>(bytes[51]) << 24;
    for (uint32_t i = 0; i < count; i++) {
        const size_t at = 64 + size_t{32} * i;
        std::fill(bytes.begin() + static_cast<long>(at + 16),
                  bytes.begin() + static_cast<long>(at + 20), uint8_t{0});
        bytes[at + 29] &= static_cast<uint8_t>(~2u);
    }
    const size_t end = bytes.size() - 4;
    const auto crc = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(end)));
    for (int b = 0; b < 4; b++)
        bytes[end + static_cast<size_t>(b)] = static_cast<uint8_t>(crc >> (8 * b));
    ek_test::write_file(index_path, bytes);
}

// The index of a gzip file made by a read on two threads, written to
// index_path without its span CRCs. With `check`, the spans of index_path
// (as it is now) that hold no CRC.
int64_t unchecked_index(const std::string &gz_path, const std::string &index_path, bool check) {
    ek_stream *file = ek_stream_os_create(nullptr);
    ek_stream *index = ek_stream_os_create(nullptr);
    ek_stream *gz = ek_stream_gzindex_create(nullptr);
    EXPECT_EQ(ek_stream_os_open(file, gz_path.c_str(), EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(gz, file);
    EXPECT_EQ(ek_stream_gzindex_set_prop_int64(gz, EK_STREAM_PROP_THREADS, 2), EK_OK);
    EXPECT_EQ(ek_stream_gzindex_open(gz, nullptr, EK_OPEN_MODE_READ), EK_OK);
    if (check) {
        EXPECT_EQ(ek_stream_os_open(index, index_path.c_str(), EK_OPEN_MODE_READ), EK_OK);
        EXPECT_EQ(ek_stream_gzindex_import(gz, index), EK_OK);
    } else {
        std::vector<uint8_t> buffer(1 << 20);
        while (ek_stream_read(gz, buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
        }
        EXPECT_EQ(
            ek_stream_os_open(index, index_path.c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE),
            EK_OK);
        EXPECT_EQ(ek_stream_gzindex_export(gz, index, EK_GZINDEX_FORMAT_EK), EK_OK);
        EXPECT_EQ(ek_stream_os_close(index), EK_OK);
        strip_span_crcs(index_path);
        EXPECT_EQ(ek_stream_os_open(index, index_path.c_str(), EK_OPEN_MODE_READ), EK_OK);
        EXPECT_EQ(ek_stream_gzindex_import(gz, index), EK_OK);
    }
    int64_t unchecked = -1;
    EXPECT_EQ(ek_stream_gzindex_get_prop_int64(gz, EK_STREAM_PROP_INDEX_UNCHECKED, &unchecked),
              EK_OK);
    EXPECT_EQ(ek_stream_gzindex_close(gz), EK_OK);
    EXPECT_EQ(ek_stream_os_close(index), EK_OK);
    EXPECT_EQ(ek_stream_os_close(file), EK_OK);
    ek_stream_gzindex_delete(&gz);
    ek_stream_os_delete(&index);
    ek_stream_os_delete(&file);
    return unchecked;
}

// Reads from the current offset to the end (or the first failure), in
// pieces of varying size; gives the last status (0 at the end).
int32_t read_rest(ek_gzfile *f, Bytes *out) {
    ek_test::Rng rng(3);
    std::vector<uint8_t> piece(200000);
    for (;;) {
        const int32_t n = ek_gzfile_read(f, piece.data(), rng.size(1, 200000));
        if (n <= 0)
            return n;
        out->insert(out->end(), piece.begin(), piece.begin() + n);
    }
}

// Random seeks and reads, each compared with the plain bytes; ends with
// reads relative to the current offset and to the end.
void expect_random_reads(ek_gzfile *f, const Bytes &want) {
    ek_test::Rng rng(11);
    const auto size = static_cast<int64_t>(want.size());
    Bytes got(70000);
    for (int i = 0; i < 40; ++i) {
        const auto at = static_cast<int64_t>(rng.next() % want.size());
        ASSERT_EQ(ek_gzfile_seek(f, at, EK_SEEK_SET), EK_OK) << ek_gzfile_error(f, nullptr);
        const int32_t wanted = rng.size(1, 70000);
        const auto expect = static_cast<int32_t>(std::min<int64_t>(wanted, size - at));
        ASSERT_EQ(ek_gzfile_read(f, got.data(), wanted), expect) << "at " << at;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + expect, want.begin() + at))
            << "at " << at;
        EXPECT_EQ(ek_gzfile_tell(f), at + expect);
    }
    ASSERT_EQ(ek_gzfile_seek(f, 1000, EK_SEEK_SET), EK_OK);
    ASSERT_EQ(ek_gzfile_seek(f, -500, EK_SEEK_CUR), EK_OK);
    ASSERT_EQ(ek_gzfile_read(f, got.data(), 10), 10);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, want.begin() + 500));
    ASSERT_EQ(ek_gzfile_seek(f, -100, EK_SEEK_END), EK_OK);
    EXPECT_EQ(ek_gzfile_tell(f), size - 100);
    ASSERT_EQ(ek_gzfile_read(f, got.data(), 1000), 100);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, want.end() - 100));
    EXPECT_EQ(ek_gzfile_read(f, got.data(), 1000), 0);
    // Past the end: refused, the offset unchanged, with a sentence.
    EXPECT_EQ(ek_gzfile_seek(f, 1, EK_SEEK_END), EK_SEEK_ERROR);
    EXPECT_EQ(ek_gzfile_tell(f), size);
    int32_t status = EK_OK;
    EXPECT_NE(std::string(ek_gzfile_error(f, &status)).find("seek of "), std::string::npos);
    EXPECT_EQ(status, EK_SEEK_ERROR);
}

enum class Maker { gzip, pigz, bgzip };
// unchecked: the library's own format without span CRCs, which open checks
// against the file and saves again with them.
enum class Beside { none, fits, other_file, garbage, unchecked };

struct ReadCase {
    const char *name;
    Maker maker;
    int32_t threads;
    Beside index;
    bool damaged;  // a byte flipped in the middle, after the index was made
    int32_t note;  // what ek_gzfile_index_note() gives
    bool isal;     // spans decoded by ISA-L's decoder (where ek_isal is built)
};

const ReadCase kReadCases[] = {
    {"gzip_no_index_1", Maker::gzip, 1, Beside::none, false, EK_OPEN_ERROR, false},
    {"gzip_no_index_2", Maker::gzip, 2, Beside::none, false, EK_OPEN_ERROR, false},
    {"gzip_index_1", Maker::gzip, 1, Beside::fits, false, EK_OK, false},
    {"gzip_index_2", Maker::gzip, 2, Beside::fits, false, EK_OK, false},
    {"gzip_other_file_index_1", Maker::gzip, 1, Beside::other_file, false, EK_EXIST_ERROR, false},
    {"gzip_other_file_index_2", Maker::gzip, 2, Beside::other_file, false, EK_EXIST_ERROR, false},
    {"gzip_garbage_index_2", Maker::gzip, 2, Beside::garbage, false, EK_DATA_ERROR, false},
    {"gzip_unchecked_index_1", Maker::gzip, 1, Beside::unchecked, false, EK_OK, false},
    {"bgzip_unchecked_index_2", Maker::bgzip, 2, Beside::unchecked, false, EK_OK, false},
    {"damaged_unchecked_index_2", Maker::gzip, 2, Beside::unchecked, true, EK_DATA_ERROR, false},
    {"pigz_index_2", Maker::pigz, 2, Beside::fits, false, EK_OK, false},
    {"damaged_no_index_1", Maker::gzip, 1, Beside::none, true, EK_OPEN_ERROR, false},
    {"damaged_no_index_2", Maker::gzip, 2, Beside::none, true, EK_OPEN_ERROR, false},
    {"damaged_index_1", Maker::gzip, 1, Beside::fits, true, EK_OK, false},
    {"damaged_index_2", Maker::gzip, 2, Beside::fits, true, EK_OK, false},
    {"damaged_other_file_index_2", Maker::gzip, 2, Beside::other_file, true, EK_EXIST_ERROR, false},
    {"isal_gzip_index_2", Maker::gzip, 2, Beside::fits, false, EK_OK, true},
    {"isal_damaged_index_2", Maker::gzip, 2, Beside::fits, true, EK_OK, true},
    // BGZF: on several threads from the first read, without an index.
    {"bgzip_no_index_2", Maker::bgzip, 2, Beside::none, false, EK_OPEN_ERROR, false},
    {"bgzip_index_2", Maker::bgzip, 2, Beside::fits, false, EK_OK, false},
    {"bgzip_damaged_no_index_2", Maker::bgzip, 2, Beside::none, true, EK_OPEN_ERROR, false},
    {"isal_bgzip_no_index_3", Maker::bgzip, 3, Beside::none, false, EK_OPEN_ERROR, true},
};

class GzFileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(GzFileRead, ReadsEveryMemberAndUsesTheIndexOnlyWhenItFits) {
    const ReadCase &c = GetParam();
#ifndef EK_HAVE_ISAL
    if (c.isal)
        GTEST_SKIP() << "ek_isal is not built here";
#endif
    ek_test::TempDir dir;
    const std::string raw = dir.file("plain"), gz = dir.file("data.gz");
    const std::string index = gz + EK_GZFILE_INDEX_SUFFIX;
    ek_test::write_file(raw, plain());
    if (c.maker == Maker::gzip) {
        // Two members: the first half, then the rest.
        const std::string half = std::to_string(plain().size() / 2);
        ASSERT_TRUE(run("head -c " + half + " '" + raw + "' | gzip -6 -c > '" + gz + "'"));
        ASSERT_TRUE(run("tail -c +" + std::to_string(plain().size() / 2 + 1) + " '" + raw +
                        "' | gzip -1 -c >> '" + gz + "'"));
    } else if (c.maker == Maker::pigz) {
        ASSERT_TRUE(run("pigz -c -p 2 '" + raw + "' > '" + gz + "'"));
    } else {
        ASSERT_TRUE(run("bgzip -c '" + raw + "' > '" + gz + "'"));
    }
    if (c.index == Beside::fits) {
        export_index(gz, index);
    } else if (c.index == Beside::other_file) {
        const std::string other = dir.file("other.gz");
        ASSERT_TRUE(run("head -c 2000000 '" + raw + "' | gzip -c > '" + other + "'"));
        export_index(other, index);
    } else if (c.index == Beside::unchecked) {
        EXPECT_GT(unchecked_index(gz, index, false), 0);
    } else if (c.index == Beside::garbage) {
        ek_test::write_file(index, std::string_view("this is no index of anything\n"));
    }
    if (c.damaged) {
        Bytes bytes = ek_test::read_file(gz);
        bytes[bytes.size() / 2] ^= 0x5a;
        ek_test::write_file(gz, bytes);
    }

    ek_gzfile_options options;
    ek_gzfile_options_init(&options);
    options.threads = c.threads;
#ifdef EK_HAVE_ISAL
    if (c.isal)
        options.decoder = ek_gzindex_decoder_isal();
#endif
    ek_gzfile *f = nullptr;
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), "r", &options, &f), EK_OK) << ek_gzfile_error(f, nullptr);
    int32_t note = 1;
    const std::string sentence = ek_gzfile_index_note(f, &note);
    EXPECT_EQ(note, c.note) << sentence;
    EXPECT_NE(sentence.find(index), std::string::npos) << sentence;
    if (c.note == EK_EXIST_ERROR) {
        EXPECT_NE(sentence.find("another file"), std::string::npos) << sentence;
    }
    if (c.index == Beside::unchecked && !c.damaged) {
        EXPECT_NE(sentence.find("checked against the file and saved"), std::string::npos)
            << sentence;
        EXPECT_EQ(unchecked_index(gz, index, true), 0);
    }
    if (c.index == Beside::unchecked && c.damaged) {
        EXPECT_NE(sentence.find("does not match"), std::string::npos) << sentence;
    }

    Bytes got;
    const int32_t end = read_rest(f, &got);
    if (!c.damaged) {
        EXPECT_EQ(end, 0) << ek_gzfile_error(f, nullptr);
        EXPECT_TRUE(got == plain());
        expect_random_reads(f, plain());
        if (c.index == Beside::none) {
            // The index the read built, saved for the next open, which uses it.
            EXPECT_EQ(ek_gzfile_save_index(f), EK_OK) << ek_gzfile_error(f, nullptr);
            ek_gzfile *again = nullptr;
            ASSERT_EQ(ek_gzfile_open(gz.c_str(), "r", &options, &again), EK_OK);
            EXPECT_EQ(std::string(ek_gzfile_index_note(again, nullptr)),
                      "index " + index + " used");
            EXPECT_EQ(unchecked_index(gz, index, true), 0);
            EXPECT_EQ(ek_gzfile_close(again), EK_OK);
        }
    } else {
        EXPECT_EQ(end, EK_DATA_ERROR);
        EXPECT_LT(got.size(), plain().size());
        // With the index's span checksums nothing wrong is ever handed out;
        // without them the member's trailer catches it at the member's end.
        if (c.index == Beside::fits) {
            EXPECT_TRUE(std::equal(got.begin(), got.end(), plain().begin()));
        }
        int32_t status = EK_OK;
        const std::string error = ek_gzfile_error(f, &status);
        EXPECT_EQ(status, EK_DATA_ERROR);
        EXPECT_NE(error.find("read of " + gz), std::string::npos) << error;
        EXPECT_NE(error.find(ek_status_string(EK_DATA_ERROR)), std::string::npos) << error;
        EXPECT_NE(error.find("uncompressed offset " + std::to_string(got.size())),
                  std::string::npos)
            << error;
        // The failure stays until a seek succeeds.
        uint8_t byte = 0;
        EXPECT_EQ(ek_gzfile_read(f, &byte, 1), EK_DATA_ERROR);
    }
    EXPECT_EQ(ek_gzfile_close(f), EK_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, GzFileRead, testing::ValuesIn(kReadCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

enum class Table { zlib, isal, libdeflate };

struct WriteCase {
    const char *name;
    const char *mode;
    int32_t threads;
    int32_t index;
    Table table = Table::zlib;
    int32_t framing = -1;
};

const WriteCase kWriteCases[] = {
    {"default_level_1_thread", "w", 1, 0},
    {"level_9_2_threads", "w9", 2, 0},
    {"level_1_1_thread_index", "w1", 1, 1},
    {"level_6_2_threads_index", "w6", 2, 1},
    {"stored_2_threads_index", "w0", 2, 1},
    // Another block compressor, and framings: the same bytes back.
    {"isal_level_2_2_threads_index", "w2", 2, 1, Table::isal},
    {"libdeflate_level_6_2_threads_index", "w6", 2, 1, Table::libdeflate},
    {"bgzf_2_threads_index", "w6", 2, 1, Table::zlib, EK_PGZ_BGZF},
    // BGZF has its .gzi beside it also without the index option.
    {"bgzf_1_thread_gzi_only", "w1", 1, 0, Table::zlib, EK_PGZ_BGZF},
    {"independent_1_thread", "w6", 1, 0, Table::zlib, EK_PGZ_INDEPENDENT},
};

class GzFileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(GzFileWrite, RoundTripsThroughGzipAndRandomReads) {
    const WriteCase &c = GetParam();
    ek_test::TempDir dir;
    const std::string gz = dir.file("out.gz"), back = dir.file("back");
    const std::string index = gz + EK_GZFILE_INDEX_SUFFIX;
    const std::string gzi = gz + EK_GZFILE_GZI_SUFFIX;
    ek_gzfile_options options;
    ek_gzfile_options_init(&options);
    options.threads = c.threads;
    options.index = c.index;
    options.framing = c.framing;
#ifdef EK_HAVE_ISAL
    if (c.table == Table::isal)
        options.compressor = ek_pgz_compressor_isal();
#endif
#ifdef EK_HAVE_LIBDEFLATE
    if (c.table == Table::libdeflate)
        options.compressor = ek_pgz_compressor_libdeflate();
#endif
    if (c.table != Table::zlib && options.compressor == nullptr)
        GTEST_SKIP() << "that block compressor is not built here";
    ek_gzfile *f = nullptr;
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), c.mode, &options, &f), EK_OK)
        << ek_gzfile_error(f, nullptr);
    int32_t note = 1;
    (void)ek_gzfile_index_note(f, &note);
    EXPECT_EQ(note, c.index != 0 ? EK_OK : EK_OPEN_ERROR);
    ek_test::Rng rng(5);
    size_t done = 0;
    while (done < plain().size()) {
        const auto n = static_cast<int32_t>(
            std::min<size_t>(static_cast<size_t>(rng.size(0, 300000)), plain().size() - done));
        ASSERT_EQ(ek_gzfile_write(f, plain().data() + done, n), n);
        done += static_cast<size_t>(n);
        EXPECT_EQ(ek_gzfile_tell(f), static_cast<int64_t>(done));
    }
    // Nothing under the final names before close.
    EXPECT_FALSE(fs::exists(gz));
    EXPECT_FALSE(fs::exists(index));
    EXPECT_FALSE(fs::exists(gzi));
    ASSERT_EQ(ek_gzfile_close(f), EK_OK);

    // Only the file and its index are left, no temporary file.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"out.gz"};
    if (c.index != 0)
        expected.push_back(std::string("out.gz") + EK_GZFILE_INDEX_SUFFIX);
    if (c.framing == EK_PGZ_BGZF)
        expected.push_back(std::string("out.gz") + EK_GZFILE_GZI_SUFFIX);
    EXPECT_EQ(names, expected);

    ASSERT_TRUE(run("gzip -dc '" + gz + "' > '" + back + "'"));
    EXPECT_TRUE(ek_test::read_file(back) == plain());
    if (c.framing == EK_PGZ_BGZF) {
        EXPECT_TRUE(run("bgzip -t '" + gz + "'"));
        // The .gzi is the one bgzip makes of the file, and bgzip reads a
        // range through it.
        const std::string peer_gzi = dir.file("peer.gzi"), range = dir.file("range");
        ASSERT_TRUE(run("bgzip -r -I '" + peer_gzi + "' '" + gz + "'"));
        EXPECT_TRUE(ek_test::read_file(gzi) == ek_test::read_file(peer_gzi));
        const size_t at = 2000000, length = 70000;
        ASSERT_TRUE(run("bgzip -c -b " + std::to_string(at) + " -s " + std::to_string(length) +
                        " '" + gz + "' > '" + range + "'"));
        EXPECT_TRUE(ek_test::read_file(range) ==
                    Bytes(plain().begin() + at, plain().begin() + at + length));
    }

    ek_gzfile_options_init(&options);
    options.threads = c.threads;
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), "r", &options, &f), EK_OK);
    (void)ek_gzfile_index_note(f, &note);
    EXPECT_EQ(note, c.index != 0 ? EK_OK : EK_OPEN_ERROR) << ek_gzfile_index_note(f, nullptr);
    Bytes got;
    EXPECT_EQ(read_rest(f, &got), 0);
    EXPECT_TRUE(got == plain());
    expect_random_reads(f, plain());
    EXPECT_EQ(ek_gzfile_close(f), EK_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, GzFileWrite, testing::ValuesIn(kWriteCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(GzFile, MisuseAndFailuresGiveAStatusAndASentence) {
    ek_test::TempDir dir;
    const std::string gz = dir.file("a.gz");
    ek_gzfile *f = nullptr;
    // Modes outside "r", "w", "w0".."w9", and a null path.
    for (const char *mode : {"", "rb", "w10", "wx", "a", "rw"}) {
        EXPECT_EQ(ek_gzfile_open(gz.c_str(), mode, nullptr, &f), EK_PARAM_ERROR) << mode;
        EXPECT_NE(std::string(ek_gzfile_error(f, nullptr)).find("mode"), std::string::npos);
        EXPECT_EQ(ek_gzfile_close(f), EK_PARAM_ERROR);
    }
    EXPECT_EQ(ek_gzfile_open(nullptr, "r", nullptr, &f), EK_PARAM_ERROR);
    EXPECT_EQ(ek_gzfile_close(f), EK_PARAM_ERROR);
    EXPECT_EQ(ek_gzfile_open(gz.c_str(), "r", nullptr, nullptr), EK_PARAM_ERROR);
    ek_gzfile_options options;
    ek_gzfile_options_init(&options);
    options.threads = -1;
    EXPECT_EQ(ek_gzfile_open(gz.c_str(), "w", &options, &f), EK_PARAM_ERROR);
    EXPECT_EQ(ek_gzfile_close(f), EK_PARAM_ERROR);
    EXPECT_FALSE(fs::exists(gz));

    // A missing file, a missing folder: the sentence names the path.
    for (const char *mode : {"r", "w"}) {
        const std::string path = dir.file(std::string("missing/") + mode + ".gz");
        EXPECT_EQ(ek_gzfile_open(path.c_str(), mode, nullptr, &f), EK_OPEN_ERROR);
        int32_t status = EK_OK;
        const std::string error = ek_gzfile_error(f, &status);
        EXPECT_EQ(status, EK_OPEN_ERROR);
        EXPECT_NE(error.find("open of " + path), std::string::npos) << error;
        EXPECT_EQ(ek_gzfile_close(f), EK_OPEN_ERROR);
    }

    // Wrong direction.
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), "w", nullptr, &f), EK_OK);
    uint8_t byte = 'x';
    EXPECT_EQ(ek_gzfile_read(f, &byte, 1), EK_OPEN_ERROR);
    EXPECT_EQ(ek_gzfile_seek(f, 0, EK_SEEK_SET), EK_OPEN_ERROR);
    EXPECT_EQ(ek_gzfile_write(f, &byte, 1), 1);
    EXPECT_EQ(ek_gzfile_close(f), EK_OK);
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), "r", nullptr, &f), EK_OK);
    EXPECT_EQ(ek_gzfile_write(f, &byte, 1), EK_OPEN_ERROR);
    EXPECT_EQ(ek_gzfile_seek(f, 0, 7), EK_SEEK_ERROR);
    EXPECT_EQ(ek_gzfile_read(f, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(ek_gzfile_close(f), EK_OK);

    // A file that is not gzip at all.
    const std::string text = dir.file("text");
    ek_test::write_file(text, std::string_view("plain text, not gzip\n"));
    ASSERT_EQ(ek_gzfile_open(text.c_str(), "r", nullptr, &f), EK_OK);
    EXPECT_EQ(ek_gzfile_read(f, &byte, 1), EK_DATA_ERROR);
    EXPECT_EQ(ek_gzfile_close(f), EK_OK);

    // A close that cannot put the file under its name (a folder is there)
    // fails, leaves the folder alone and removes the temporary files.
    const std::string folder = dir.file("folder.gz");
    fs::create_directory(folder);
    ek_gzfile_options_init(&options);
    options.index = 1;
    ASSERT_EQ(ek_gzfile_open(folder.c_str(), "w", &options, &f), EK_OK);
    EXPECT_EQ(ek_gzfile_write(f, plain().data(), 100000), 100000);
    EXPECT_EQ(ek_gzfile_close(f), EK_WRITE_ERROR);
    EXPECT_TRUE(fs::is_directory(folder));
    size_t entries = 0;
    for (const auto &entry : fs::directory_iterator(dir.path()))
        entries += entry.path().filename().string().rfind("folder.gz", 0) == 0 ? 1 : 0;
    EXPECT_EQ(entries, 1u);

    // Null handles.
    EXPECT_EQ(ek_gzfile_close(nullptr), EK_OK);
    EXPECT_EQ(ek_gzfile_read(nullptr, &byte, 1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_gzfile_write(nullptr, &byte, 1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_gzfile_seek(nullptr, 0, EK_SEEK_SET), EK_PARAM_ERROR);
    EXPECT_EQ(ek_gzfile_tell(nullptr), EK_PARAM_ERROR);
    int32_t status = EK_OK;
    EXPECT_STRNE(ek_gzfile_error(nullptr, &status), "");
    EXPECT_EQ(status, EK_PARAM_ERROR);
}

}  // namespace

namespace {

struct Progress {
    int calls = 0;
    int64_t last_done = -1;
    int64_t total = 0;
    int cancel_at = 0;  // the call that cancels; 0 never
};

int32_t on_progress(void *context, int64_t done, int64_t total) {
    auto *p = static_cast<Progress *>(context);
    ++p->calls;
    EXPECT_GE(done - p->last_done, p->last_done < 0 ? 0 : EK_GZFILE_PROGRESS_STEP);
    p->last_done = done;
    p->total = total;
    return p->calls == p->cancel_at ? 1 : 0;
}

// Writes the plain bytes twice at level 0 (over 6 MiB of gzip), in pieces.
int32_t write_twice(ek_gzfile *f) {
    for (int round = 0; round < 2; ++round) {
        for (size_t at = 0; at < plain().size(); at += 100000) {
            const auto n = static_cast<int32_t>(std::min<size_t>(100000, plain().size() - at));
            const int32_t written = ek_gzfile_write(f, plain().data() + at, n);
            if (written != n)
                return written;
        }
    }
    return EK_OK;
}

TEST(GzFile, ProgressIsReportedEveryStepAndCancels) {
    ek_test::TempDir dir;
    const std::string gz = dir.file("p.gz");
    Progress writing;
    ek_gzfile_options options;
    ek_gzfile_options_init(&options);
    options.threads = 1;
    options.progress = on_progress;
    options.progress_context = &writing;
    ek_gzfile *f = nullptr;
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), "w0", &options, &f), EK_OK);
    EXPECT_EQ(write_twice(f), EK_OK);
    EXPECT_EQ(ek_gzfile_close(f), EK_OK);
    EXPECT_GE(writing.calls, 1);
    EXPECT_EQ(writing.total, -1);

    Progress reading;
    options.progress_context = &reading;
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), "r", &options, &f), EK_OK);
    Bytes got;
    EXPECT_EQ(read_rest(f, &got), 0);
    EXPECT_EQ(got.size(), 2 * plain().size());
    EXPECT_EQ(ek_gzfile_close(f), EK_OK);
    EXPECT_GE(reading.calls, 1);
    EXPECT_EQ(reading.total, static_cast<int64_t>(fs::file_size(gz)));

    // A cancel while reading: that read and every later call fail.
    Progress cancel_reading;
    cancel_reading.cancel_at = 1;
    options.progress_context = &cancel_reading;
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), "r", &options, &f), EK_OK);
    got.clear();
    EXPECT_EQ(read_rest(f, &got), EK_CANCEL_ERROR);
    EXPECT_LT(got.size(), 2 * plain().size());
    EXPECT_EQ(ek_gzfile_seek(f, 0, EK_SEEK_SET), EK_CANCEL_ERROR);
    EXPECT_NE(std::string(ek_gzfile_error(f, nullptr)).find("cancelled"), std::string::npos);
    EXPECT_EQ(ek_gzfile_close(f), EK_OK);

    // A cancel while writing: no file is made, the old one stays.
    const auto before = ek_test::read_file(gz);
    Progress cancel_writing;
    cancel_writing.cancel_at = 1;
    options.progress_context = &cancel_writing;
    ASSERT_EQ(ek_gzfile_open(gz.c_str(), "w0", &options, &f), EK_OK);
    EXPECT_EQ(write_twice(f), EK_CANCEL_ERROR);
    EXPECT_EQ(ek_gzfile_close(f), EK_CANCEL_ERROR);
    EXPECT_TRUE(ek_test::read_file(gz) == before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
