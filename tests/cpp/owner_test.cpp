// The C++ owners of ek/ek.hpp: every stream owner through every way an
// owner lets go of (or hands over) an open stream, with the descriptors of
// the process counted before, during and after; the string and signature
// owners; the status texts. Leaks show under the asan preset's
// LeakSanitizer, double closes and deletes under AddressSanitizer.
#ifdef EK_TEST_ISAL
#include "ek/ek_stream_isal.h"
#endif
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ek/ek.hpp"
#include "scratch_files.h"

namespace {

// Open descriptors of the process (the directory listing's own one is there
// at every count alike).
int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

const std::string kText(100000, 'w');

// A small gzip file, written through the owners themselves.
std::vector<uint8_t> gzip_bytes() {
    ek::mem_stream mem = ek::mem_stream::create();
    ek::zlib_stream gz = ek::zlib_stream::create();
    EXPECT_TRUE(mem && gz);
    EXPECT_EQ(ek_stream_mem_open_write(mem.get()), EK_OK);
    EXPECT_EQ(ek_stream_zlib_set_prop_int64(gz.get(), EK_STREAM_PROP_COMPRESS_WINDOW, 31), EK_OK);
    EXPECT_EQ(ek_stream_zlib_open(gz.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(gz.get(), mem.get());
    const auto size = static_cast<int32_t>(kText.size());
    EXPECT_EQ(ek_stream_write(gz.get(), kText.data(), size), size);
    EXPECT_EQ(gz.close(), EK_OK);
    const void *data = nullptr;
    int64_t length = 0;
    EXPECT_EQ(ek_stream_mem_get_buffer(mem.get(), &data, &length), EK_OK);
    const auto *bytes = static_cast<const uint8_t *>(data);
    return std::vector<uint8_t>(bytes, bytes + length);
}

// What an open needs: a scratch folder for files, gzip bytes to read, and a
// name that no other open of the test used.
struct Scratch {
    ek_test::TempDir dir;
    std::vector<uint8_t> gzip = gzip_bytes();
    int opens = 0;
};

// Opens a stream of one type, on the base given where it needs one (the
// base is opened here; it outlives the stream). Writers take some bytes
// and readers give some, so that each holds the state of a stream in use.
using OpenFn = void (*)(ek_stream *stream, ek::mem_stream &base, Scratch &setup);

void open_base_write(ek::mem_stream &base) {
    base = ek::mem_stream::create();
    ASSERT_TRUE(base);
    ASSERT_EQ(ek_stream_mem_open_write(base.get()), EK_OK);
}

void open_base_read(ek::mem_stream &base, const Scratch &setup) {
    base = ek::mem_stream::create();
    ASSERT_TRUE(base);
    ASSERT_EQ(ek_stream_mem_open_read(base.get(), setup.gzip.data(),
                                      static_cast<int64_t>(setup.gzip.size())),
              EK_OK);
}

void write_some(ek_stream *stream) {
    const auto size = static_cast<int32_t>(kText.size());
    EXPECT_EQ(ek_stream_write(stream, kText.data(), size), size);
}

void read_some(ek_stream *stream) {
    char buffer[1000];
    EXPECT_EQ(ek_stream_read(stream, buffer, sizeof buffer), static_cast<int32_t>(sizeof buffer));
    EXPECT_EQ(buffer[0], 'w');
}

void open_file(ek_stream *stream, ek::mem_stream &, Scratch &setup) {
    const std::string path = setup.dir.file("file" + std::to_string(setup.opens++));
    ASSERT_EQ(ek_stream_os_open(stream, path.c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE),
              EK_OK);
    write_some(stream);
}

void open_mem(ek_stream *stream, ek::mem_stream &, Scratch &) {
    ASSERT_EQ(ek_stream_mem_open_write(stream), EK_OK);
    write_some(stream);
}

void open_raw(ek_stream *stream, ek::mem_stream &base, Scratch &) {
    open_base_write(base);
    ek_stream_set_base(stream, base.get());
    ASSERT_EQ(ek_stream_raw_open(stream, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    write_some(stream);
}

void open_zlib(ek_stream *stream, ek::mem_stream &base, Scratch &) {
    open_base_write(base);
    ek_stream_set_base(stream, base.get());
    ASSERT_EQ(ek_stream_zlib_set_prop_int64(stream, EK_STREAM_PROP_COMPRESS_WINDOW, 31), EK_OK);
    ASSERT_EQ(ek_stream_zlib_open(stream, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    write_some(stream);
}

void open_zstd(ek_stream *stream, ek::mem_stream &base, Scratch &) {
    open_base_write(base);
    ek_stream_set_base(stream, base.get());
    ASSERT_EQ(ek_stream_zstd_open(stream, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    write_some(stream);
}

void open_pgz(ek_stream *stream, ek::mem_stream &base, Scratch &) {
    open_base_write(base);
    ek_stream_set_base(stream, base.get());
    ASSERT_EQ(ek_stream_pgz_set_prop_int64(stream, EK_STREAM_PROP_THREADS, 2), EK_OK);
    ASSERT_EQ(ek_stream_pgz_open(stream, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    write_some(stream);
}

void open_gzindex(ek_stream *stream, ek::mem_stream &base, Scratch &setup) {
    open_base_read(base, setup);
    ek_stream_set_base(stream, base.get());
    ASSERT_EQ(ek_stream_gzindex_open(stream, nullptr, EK_OPEN_MODE_READ), EK_OK);
    read_some(stream);
}

#ifdef EK_TEST_ISAL
void open_isal(ek_stream *stream, ek::mem_stream &base, Scratch &setup) {
    open_base_read(base, setup);
    ek_stream_set_base(stream, base.get());
    ASSERT_EQ(ek_stream_isal_open(stream, nullptr, EK_OPEN_MODE_READ), EK_OK);
    read_some(stream);
}
#endif

// How the owner of an open stream ends.
enum class Ending {
    destroyed_open,    // the owner dies with the stream open
    closed_first,      // close() through the owner, then it dies
    moved,             // moved into another owner, which dies
    assigned_over,     // moved onto an owner of another open stream
    reset_open,        // reset() while open
    reset_to_another,  // reset() to a stream created apart
    released,          // release(): the caller closes and deletes
};

const char *ending_name(Ending ending) {
    switch (ending) {
        case Ending::destroyed_open:
            return "destroyed_open";
        case Ending::closed_first:
            return "closed_first";
        case Ending::moved:
            return "moved";
        case Ending::assigned_over:
            return "assigned_over";
        case Ending::reset_open:
            return "reset_open";
        case Ending::reset_to_another:
            return "reset_to_another";
        case Ending::released:
            return "released";
    }
    return "?";
}

// What a type's open stream holds, and how its is-open answers.
struct Traits {
    int held;               // descriptors one open stream holds
    bool open_after_close;  // is open as long as its base is (the raw stream)
};

// One life of an owner of an open stream; `baseline` is the count of
// descriptors before it was opened.
template <class Owner, OpenFn Open>
void live(Ending ending, Scratch &setup, Traits traits) {
    const int held = traits.held;
    const int baseline = open_descriptors();
    // Bases first: they outlive the streams stacked on them.
    ek::mem_stream base;
    ek::mem_stream other_base;
    {
        Owner owner = Owner::create();
        ASSERT_TRUE(owner);
        EXPECT_FALSE(owner.is_open());
        Open(owner.get(), base, setup);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(owner.is_open());
        EXPECT_EQ(open_descriptors(), baseline + held);
        ek_stream *const stream = owner.get();

        switch (ending) {
            case Ending::destroyed_open:
                break;
            case Ending::closed_first:
                EXPECT_EQ(owner.close(), EK_OK);
                EXPECT_EQ(owner.is_open(), traits.open_after_close);
                EXPECT_EQ(owner.get(), stream);
                EXPECT_EQ(owner.close(), EK_OK) << "a closed stream is not closed again";
                EXPECT_EQ(open_descriptors(), baseline);
                break;
            case Ending::moved: {
                Owner other(std::move(owner));
                EXPECT_FALSE(owner);  // NOLINT(bugprone-use-after-move): moved-from is empty
                EXPECT_EQ(owner.get(), nullptr);
                EXPECT_EQ(other.get(), stream);
                EXPECT_TRUE(other.is_open());
                EXPECT_EQ(open_descriptors(), baseline + held);
                break;
            }
            case Ending::assigned_over: {
                Owner other = Owner::create();
                ASSERT_TRUE(other);
                Open(other.get(), other_base, setup);
                if (testing::Test::HasFatalFailure())
                    return;
                ek_stream *const second = other.get();
                EXPECT_EQ(open_descriptors(), baseline + 2 * held);
                owner = std::move(other);
                EXPECT_EQ(owner.get(), second);
                EXPECT_TRUE(owner.is_open());
                EXPECT_FALSE(other);  // NOLINT(bugprone-use-after-move): moved-from is empty
                EXPECT_EQ(open_descriptors(), baseline + held) << "the first stream is closed";
                break;
            }
            case Ending::reset_open:
                owner.reset();
                EXPECT_FALSE(owner);
                EXPECT_FALSE(owner.is_open());
                EXPECT_EQ(owner.close(), EK_OK);
                EXPECT_EQ(open_descriptors(), baseline);
                break;
            case Ending::reset_to_another: {
                ek_stream *const fresh = Owner::create().release();
                ASSERT_NE(fresh, nullptr);
                owner.reset(fresh);
                EXPECT_EQ(owner.get(), fresh);
                EXPECT_FALSE(owner.is_open());
                EXPECT_EQ(open_descriptors(), baseline);
                owner.reset(owner.get());
                EXPECT_EQ(owner.get(), fresh) << "resetting to the stream held keeps it";
                break;
            }
            case Ending::released: {
                ek_stream *taken = owner.release();
                EXPECT_EQ(taken, stream);
                EXPECT_FALSE(owner);
                EXPECT_EQ(ek_stream_is_open(taken), EK_OK) << "release neither closes nor deletes";
                EXPECT_EQ(open_descriptors(), baseline + held);
                EXPECT_EQ(ek_stream_close(taken), EK_OK);
                ek_stream_delete(&taken);
                EXPECT_EQ(taken, nullptr);
                break;
            }
        }
    }
    EXPECT_EQ(open_descriptors(), baseline) << "a descriptor outlived its owner";
}

struct OwnerCase {
    const char *name;
    void (*live)(Ending ending, Scratch &setup, Traits traits);
    Traits traits;
};

// Test names and parameters print by name.
void PrintTo(const OwnerCase &c, std::ostream *out) {
    *out << c.name;
}
void PrintTo(Ending ending, std::ostream *out) {
    *out << ending_name(ending);
}

const OwnerCase kOwners[] = {
    {"os", live<ek::os_stream, open_file>, {1, false}},
    {"mem", live<ek::mem_stream, open_mem>, {0, false}},
    {"raw", live<ek::raw_stream, open_raw>, {0, true}},
    {"zlib", live<ek::zlib_stream, open_zlib>, {0, false}},
    {"zstd", live<ek::zstd_stream, open_zstd>, {0, false}},
    {"pgz", live<ek::pgz_stream, open_pgz>, {0, false}},
    {"gzindex", live<ek::gzindex_stream, open_gzindex>, {0, false}},
#ifdef EK_TEST_ISAL
    {"isal", live<ek::isal_stream, open_isal>, {0, false}},
#endif
};

const Ending kEndings[] = {Ending::destroyed_open, Ending::closed_first, Ending::moved,
                           Ending::assigned_over,  Ending::reset_open,   Ending::reset_to_another,
                           Ending::released};

class OwnerTest : public testing::TestWithParam<std::tuple<OwnerCase, Ending>> {};

TEST_P(OwnerTest, LetsGoOfAnOpenStreamOnce) {
    const auto &[owner, ending] = GetParam();
    Scratch setup;
    owner.live(ending, setup, owner.traits);
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnerTest,
                         testing::Combine(testing::ValuesIn(kOwners), testing::ValuesIn(kEndings)),
                         [](const testing::TestParamInfo<OwnerTest::ParamType> &param) {
                             return std::string(std::get<0>(param.param).name) + "_" +
                                    ending_name(std::get<1>(param.param));
                         });

TEST(Owner, EmptyOwnerHoldsNothing) {
    ek::zlib_stream empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_FALSE(empty.is_open());
    EXPECT_EQ(empty.close(), EK_OK);
    EXPECT_EQ(empty.release(), nullptr);
    empty.reset();
    ek::zlib_stream moved(std::move(empty));
    EXPECT_FALSE(moved);
}

TEST(Owner, AdoptsAStreamCreatedInC) {
    ek_stream *created = ek_stream_mem_create(nullptr);
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(ek_stream_mem_open_write(created), EK_OK);
    ek::mem_stream owner(created);
    EXPECT_EQ(owner.get(), created);
    EXPECT_TRUE(owner.is_open());
}

TEST(Owner, SelfMoveAssignmentKeepsTheStream) {
    ek::mem_stream owner = ek::mem_stream::create();
    ASSERT_TRUE(owner);
    ek_stream *const stream = owner.get();
    ek::mem_stream &same = owner;
    owner = std::move(same);
    EXPECT_EQ(owner.get(), stream);
}

TEST(Utf8String, OwnsTheConvertedString) {
    ek::utf8_string text = ek::utf8_string::create("plain ascii", 65001);
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "plain ascii");

    ek::utf8_string moved(std::move(text));
    EXPECT_FALSE(text);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_STREQ(moved.get(), "plain ascii");

    ek::utf8_string other = ek::utf8_string::create("other", 65001);
    ASSERT_TRUE(other);
    moved = std::move(other);  // frees "plain ascii"
    EXPECT_STREQ(moved.get(), "other");

    char *taken = moved.release();
    EXPECT_FALSE(moved);
    EXPECT_STREQ(taken, "other");
    ek_os_utf8_string_delete(&taken);

    EXPECT_FALSE(ek::utf8_string::create("x", 1)) << "an unknown code page gives an empty owner";
    EXPECT_FALSE(ek::utf8_string::create(nullptr, 65001));
}

uint8_t *malloc_bytes(int32_t size, uint8_t fill) {
    auto *bytes = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
    if (bytes != nullptr)
        std::memset(bytes, fill, static_cast<size_t>(size));
    return bytes;
}

TEST(Signature, OwnsMallocBytes) {
    ek::signature first(malloc_bytes(16, 1), 16);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.size(), 16);

    ek::signature second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(first.size(), 0);
    EXPECT_EQ(second.size(), 16);
    EXPECT_EQ(second.data()[15], 1);

    ek::signature third(malloc_bytes(4, 2), 4);
    second = std::move(third);  // frees the 16 bytes
    EXPECT_EQ(second.size(), 4);
    EXPECT_EQ(second.data()[0], 2);

    uint8_t *taken = second.release();
    EXPECT_FALSE(second);
    EXPECT_EQ(second.size(), 0);
    std::free(taken);

    second.reset(malloc_bytes(8, 3), 8);
    EXPECT_EQ(second.size(), 8);
    second.reset();
    EXPECT_FALSE(second);
    EXPECT_EQ(second.size(), 0);
}

TEST(Signature, FailedSignLeavesItEmpty) {
    ek::signature held(malloc_bytes(8, 0), 8);
    const char container[] = "not a container";
    EXPECT_EQ(held.sign(nullptr, 0, container, sizeof container, nullptr), EK_PARAM_ERROR);
    EXPECT_FALSE(held);
    EXPECT_EQ(held.size(), 0);
    const char message[] = "message";
    EXPECT_EQ(held.sign(message, sizeof message, container, sizeof container, "password"),
              EK_SIGN_ERROR);
    EXPECT_FALSE(held);
}

struct StatusCase {
    int32_t status;
    const char *text;
};

// The layer passes the library's texts through; unknown values get its
// "unknown status".
const StatusCase kStatuses[] = {
    {EK_OK, ek_status_string(EK_OK)},
    {EK_STREAM_ERROR, ek_status_string(EK_STREAM_ERROR)},
    {EK_MEM_ERROR, ek_status_string(EK_MEM_ERROR)},
    {EK_OPEN_ERROR, ek_status_string(EK_OPEN_ERROR)},
    {EK_SIGN_ERROR, ek_status_string(EK_SIGN_ERROR)},
    {-1000, "unknown status"},
    {7, "unknown status"},
};

TEST(Status, TextsAndErrorCodes) {
    for (const StatusCase &c : kStatuses) {
        SCOPED_TRACE(c.status);
        EXPECT_STREQ(ek::status_text(c.status), c.text);
        const std::error_code code = ek::make_error_code(c.status);
        EXPECT_EQ(code.value(), c.status);
        EXPECT_EQ(&code.category(), &ek::status_category());
        EXPECT_EQ(code.message(), c.text);
        EXPECT_EQ(static_cast<bool>(code), c.status != EK_OK);
    }
    EXPECT_STREQ(ek::status_category().name(), "ek");
}

TEST(Status, CheckThrowsForNegativeValuesOnly) {
    EXPECT_EQ(ek::check(EK_OK), EK_OK);
    EXPECT_EQ(ek::check(int32_t{4096}), 4096);
    EXPECT_EQ(ek::check(int64_t{1} << 40), int64_t{1} << 40);
    for (const StatusCase &c : kStatuses) {
        if (c.status >= 0)
            continue;
        SCOPED_TRACE(c.status);
        try {
            ek::check(c.status);
            ADD_FAILURE() << "no exception";
        } catch (const std::system_error &error) {
            EXPECT_EQ(error.code(), ek::make_error_code(c.status));
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos);
        }
        EXPECT_THROW(ek::check(static_cast<int64_t>(c.status)), std::system_error);
    }
}

// The gzip-file owner: written through it, read back at an offset, its
// descriptors gone when it dies, and a failed open's sentence kept.
TEST(Gzfile, WritesReadsAndClosesWhenItDies) {
    ek_test::TempDir dir;
    const std::string path = dir.file("text.gz");
    const int before = open_descriptors();
    {
        int32_t status = EK_PARAM_ERROR;
        ek::gzfile out = ek::gzfile::open(path.c_str(), "w9", nullptr, &status);
        ASSERT_EQ(status, EK_OK);
        const auto size = static_cast<int32_t>(kText.size());
        EXPECT_EQ(out.write(kText.data(), size), size);
        ek::gzfile moved = std::move(out);
        EXPECT_FALSE(out);
        EXPECT_EQ(moved.close(), EK_OK);
    }
    {
        ek::gzfile in = ek::gzfile::open(path.c_str(), "r");
        ASSERT_TRUE(in);
        ASSERT_EQ(in.seek(5000), EK_OK);
        char buffer[100];
        ASSERT_EQ(in.read(buffer, sizeof buffer), 100);
        EXPECT_EQ(std::string(buffer, sizeof buffer), kText.substr(5000, 100));
        EXPECT_EQ(in.tell(), 5100);
        EXPECT_GT(open_descriptors(), before);
    }
    EXPECT_EQ(open_descriptors(), before);
    int32_t status = EK_OK;
    ek::gzfile missing = ek::gzfile::open((path + ".none").c_str(), "r", nullptr, &status);
    EXPECT_EQ(status, EK_OPEN_ERROR);
    ASSERT_TRUE(missing);
    int32_t reported = EK_OK;
    EXPECT_NE(std::string(missing.error(&reported)).find(".none"), std::string::npos);
    EXPECT_EQ(reported, EK_OPEN_ERROR);
}

// A writer that an exception unwinds past halfway through is abandoned: the
// complete file written before stays as it was, and no temporary file is
// left beside it. Only close() makes a file.
TEST(Gzfile, AnUnwoundWriterLeavesTheOldFile) {
    ek_test::TempDir dir;
    const std::string path = dir.file("text.gz");
    const auto size = static_cast<int32_t>(kText.size());
    {
        ek::gzfile out = ek::gzfile::open(path.c_str(), "w");
        ASSERT_EQ(out.write(kText.data(), size), size);
        ASSERT_EQ(out.close(), EK_OK);
    }
    const std::vector<uint8_t> before = ek_test::read_file(path);
    try {
        ek::gzfile out = ek::gzfile::open(path.c_str(), "w");
        ASSERT_EQ(out.write(kText.data(), size / 2), size / 2);
        throw std::runtime_error("halfway");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(ek_test::read_file(path), before);
    {
        ek::gzfile dropped = ek::gzfile::open(path.c_str(), "w");
        ASSERT_EQ(dropped.write(kText.data(), 10), 10);
        dropped = ek::gzfile();  // moving in abandons the file held
    }
    EXPECT_EQ(ek_test::read_file(path), before);
    size_t entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.file("")))
        entries += entry.path().filename() != "text.gz" ? 1 : 0;
    EXPECT_EQ(entries, 0u);
}

}  // namespace
