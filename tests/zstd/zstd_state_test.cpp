// The zstd stream's life cycle: create and delete, open and close, calls that
// do not fit the state, properties, and a base that fails.

#include "zstd_support.h"

using namespace zstd_test;

namespace {

// A fresh stream reports EK_OPEN_ERROR from is_open until an open succeeds. Delete sets the handle
// to null, so the second delete gets a null handle and the last call passes a null
// pointer-to-handle; both must return without crashing.
TEST(ZstdState, CreateAndDelete) {
    ek_stream *made = ek_stream_zstd_create(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ek_stream_get_interface(made), ek_stream_zstd_get_interface());
    EXPECT_EQ(ek_stream_zstd_is_open(made), EK_OPEN_ERROR);
    ek_stream_zstd_delete(&made);
    EXPECT_EQ(made, nullptr);
    ek_stream_zstd_delete(&made);
    ek_stream_zstd_delete(nullptr);

    ek_stream *through_table = nullptr;
    // Creating through the interface table returns the same handle it stores through the
    // out-pointer, so either one can be tested for failure.
    EXPECT_EQ(ek_stream_create(&through_table, ek_stream_zstd_get_interface()), through_table);
    ASSERT_NE(through_table, nullptr);
    ek_stream_delete(&through_table);
    EXPECT_EQ(through_table, nullptr);
}

// Deleting a stream that is still open releases libzstd's context (the leak
// checker of the sanitizer build fails this test otherwise).
TEST(ZstdState, DeleteWhileOpenReleasesTheContext) {
    for (int32_t mode : {EK_OPEN_MODE_WRITE, EK_OPEN_MODE_READ}) {
        ek_stream *z = ek_stream_zstd_create(nullptr);
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(ek_stream_zstd_open(z, nullptr, mode), EK_OK);
        // Nothing closes the stream before this delete, so the delete alone must release the
        // context that the open made.
        ek_stream_zstd_delete(&z);
        EXPECT_EQ(z, nullptr);
    }
}

// Each table entry is compared by address with the direct function, so a generic ek_stream_* call
// and the matching ek_stream_zstd_* call run the same code; the table's destroy slot holds the
// delete function.
TEST(ZstdState, TableHoldsTheTypesFunctions) {
    const ek_stream_vtbl *t = ek_stream_zstd_get_interface();
    EXPECT_EQ(t->open, ek_stream_zstd_open);
    EXPECT_EQ(t->is_open, ek_stream_zstd_is_open);
    EXPECT_EQ(t->read, ek_stream_zstd_read);
    EXPECT_EQ(t->write, ek_stream_zstd_write);
    EXPECT_EQ(t->tell, ek_stream_zstd_tell);
    EXPECT_EQ(t->seek, ek_stream_zstd_seek);
    EXPECT_EQ(t->close, ek_stream_zstd_close);
    EXPECT_EQ(t->error, ek_stream_zstd_error);
    EXPECT_EQ(t->create, ek_stream_zstd_create);
    EXPECT_EQ(t->destroy, ek_stream_zstd_delete);
    EXPECT_EQ(t->get_prop_int64, ek_stream_zstd_get_prop_int64);
    EXPECT_EQ(t->set_prop_int64, ek_stream_zstd_set_prop_int64);
}

// An open that asks for neither direction fails and leaves the stream closed,
// so no later call can reach libzstd without a context.
TEST(ZstdState, OpenWithoutADirectionFails) {
    // Each of these modes has neither the read bit nor the write bit set; 0 sets no bit at all.
    for (const int32_t mode : {0, EK_OPEN_MODE_APPEND, EK_OPEN_MODE_CREATE}) {
        SCOPED_TRACE(mode);
        ek_test::MemStream base(compress(sample_bytes(100)));
        Zstd z;
        ek_stream_set_base(z.s, base.handle());
        EXPECT_EQ(ek_stream_zstd_open(z.s, nullptr, mode), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_is_open(z.s), EK_OPEN_ERROR);
        uint8_t piece[64] = {};
        EXPECT_EQ(ek_stream_zstd_read(z.s, piece, sizeof piece), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_write(z.s, piece, sizeof piece), EK_OPEN_ERROR);
        // On a stream that never opened, the direct close reports EK_OK but the generic close
        // reports EK_STREAM_ERROR; the test expects both results.
        EXPECT_EQ(ek_stream_zstd_close(z.s), EK_OK);
        EXPECT_EQ(ek_stream_close(z.s), EK_STREAM_ERROR);
        // The refused open must leave the base untouched, so its read and write counters are still
        // zero.
        EXPECT_EQ(base.reads + base.writes, 0);
    }
}

// Direct calls that do not fit the stream's state are refused before they
// reach libzstd.
TEST(ZstdState, CallsOutOfStateAreRefused) {
    uint8_t piece[64] = {};
    {
        Zstd z;  // never opened
        EXPECT_EQ(ek_stream_zstd_read(z.s, piece, sizeof piece), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_write(z.s, piece, sizeof piece), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_close(z.s), EK_OK);
        EXPECT_EQ(ek_stream_read(z.s, piece, sizeof piece), EK_STREAM_ERROR);
    }
    {
        ek_test::MemStream base;
        Zstd z;
        // The stream is opened before it has a base; the base is attached afterwards, before any
        // data moves.
        ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(z.s, base.handle());
        // A second open while the stream is already open is refused, and the stream keeps writing.
        EXPECT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_read(z.s, piece, sizeof piece), EK_OPEN_ERROR);
        // A negative length or a null buffer gives EK_PARAM_ERROR, and a zero length returns 0
        // without error. Tell and seek are refused on a compressing stream.
        EXPECT_EQ(ek_stream_zstd_write(z.s, piece, -1), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_write(z.s, nullptr, 1), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_write(z.s, piece, 0), 0);
        EXPECT_EQ(ek_stream_zstd_tell(z.s), EK_TELL_ERROR);
        EXPECT_EQ(ek_stream_zstd_seek(z.s, 0, EK_SEEK_SET), EK_SEEK_ERROR);
        EXPECT_EQ(ek_stream_zstd_close(z.s), EK_OK);
        EXPECT_EQ(ek_stream_zstd_is_open(z.s), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_write(z.s, piece, sizeof piece), EK_OPEN_ERROR);
        EXPECT_EQ(decompress(base.data).status, 0) << "the refused calls left the frame whole";
    }
    {
        // A sample of 100 bytes, so a 64-byte read is filled entirely from the first frame.
        ek_test::MemStream base(compress(sample_bytes(100)));
        Zstd z;
        ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
        ek_stream_set_base(z.s, base.handle());
        EXPECT_EQ(ek_stream_zstd_write(z.s, piece, sizeof piece), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_read(z.s, piece, -1), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_read(z.s, nullptr, 1), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_read(z.s, piece, 0), 0);
        // The zero-length read must not reach the base, so no base read has happened before the
        // first real read.
        EXPECT_EQ(base.reads, 0);
        EXPECT_EQ(ek_stream_zstd_read(z.s, piece, sizeof piece), 64);
    }
    {
        // On a null handle every call returns EK_PARAM_ERROR except is_open, which returns
        // EK_OPEN_ERROR as it does for a closed stream.
        ek_stream *null = nullptr;
        int64_t value = 0;
        EXPECT_EQ(ek_stream_zstd_open(null, nullptr, EK_OPEN_MODE_READ), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_is_open(null), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_read(null, piece, 1), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_write(null, piece, 1), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_close(null), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_error(null), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_get_prop_int64(null, EK_STREAM_PROP_TOTAL_IN, &value),
                  EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zstd_set_prop_int64(null, EK_STREAM_PROP_TOTAL_IN_MAX, 1),
                  EK_PARAM_ERROR);
    }
}

// When both bits are set the stream compresses: writes are taken, reads are refused, and the
// closed output decodes back to the input.
TEST(ZstdState, ReadAndWriteOpenWrites) {
    ek_test::MemStream base;
    Zstd z;
    ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ | EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.s, base.handle());
    const Bytes data = sample_bytes(1000);
    EXPECT_EQ(ek_stream_write(z.s, data.data(), 1000), 1000);
    uint8_t piece[16];
    EXPECT_EQ(ek_stream_read(z.s, piece, sizeof piece), EK_OPEN_ERROR);
    ASSERT_EQ(ek_stream_close(z.s), EK_OK);
    EXPECT_TRUE(decompress(base.data).data == data);
}

// For each id the test pins the get status, the value the get leaves, and the set status.
// kUntouched shows that a refused get does not write its output. TOTAL_OUT_MAX reads -1 on a new
// stream and cannot be set, and COMPRESS_LEVEL can be set but not read.
TEST(ZstdState, PropertyTable) {
    constexpr int64_t kUntouched = 0x5a5a;
    struct Case {
        int32_t id;
        int32_t get_status;
        int64_t value;  // after create
        int32_t set_status;
    };
    const Case cases[] = {
        {EK_STREAM_PROP_TOTAL_IN, EK_OK, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_TOTAL_IN_MAX, EK_OK, 0, EK_OK},
        {EK_STREAM_PROP_TOTAL_OUT, EK_OK, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_TOTAL_OUT_MAX, EK_OK, -1, EK_EXIST_ERROR},
        {EK_STREAM_PROP_HEADER_SIZE, EK_OK, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_COMPRESS_LEVEL, EK_EXIST_ERROR, kUntouched, EK_OK},
        {EK_STREAM_PROP_COMPRESS_WINDOW, EK_EXIST_ERROR, kUntouched, EK_EXIST_ERROR},
        {0, EK_EXIST_ERROR, kUntouched, EK_EXIST_ERROR},
        {6, EK_EXIST_ERROR, kUntouched, EK_EXIST_ERROR},
        {-1, EK_EXIST_ERROR, kUntouched, EK_EXIST_ERROR},
    };
    Zstd z;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        int64_t value = kUntouched;
        EXPECT_EQ(ek_stream_get_prop_int64(z.s, c.id, &value), c.get_status);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(ek_stream_set_prop_int64(z.s, c.id, 12345), c.set_status);
    }
    // Of the sets of 12345 in the loop, only TOTAL_IN_MAX took effect among the readable ids;
    // TOTAL_OUT_MAX still reads -1 after its refused set.
    EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_IN_MAX), 12345);
    EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_OUT_MAX), -1);
    EXPECT_EQ(ek_stream_zstd_get_prop_int64(z.s, EK_STREAM_PROP_TOTAL_IN, nullptr), EK_PARAM_ERROR);
}

// After reading to the end, TOTAL_IN equals the compressed bytes taken from the base and TOTAL_OUT
// equals the decompressed bytes handed out; for example, 100000 for the output side here.
TEST(ZstdState, ReadingCountsBothSides) {
    const Bytes data = sample_bytes(100000, 2);
    const Bytes compressed = compress(data);
    ek_test::MemBuffer base(compressed);
    Zstd z;
    ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.s, base.handle());
    ek_test::MemBuffer sink;
    ASSERT_EQ(ek_stream_copy_to_end(sink.handle(), z.s), EK_OK);
    EXPECT_TRUE(sink.bytes() == data);
    EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_IN), static_cast<int64_t>(compressed.size()));
    EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_OUT), static_cast<int64_t>(data.size()));
}

// A base that fails is reported: a refused window by the write that meets it
// and every later one, a refused tail or an earlier failure by close.
TEST(ZstdState, FailingBaseWhileWriting) {
    struct Case {
        const char *name;
        size_t size;           // bytes written; incompressible, so windows fill
        int32_t fail_write;    // < 0: every base write fails with it
        int32_t write_accept;  // >= 0: the base takes at most this many bytes
        bool no_base;
        bool write_fails;  // some write returns EK_WRITE_ERROR
    };
    // The 100-byte cases fit inside the stream's buffer, so every write succeeds and the failure
    // first shows at close. The no-base case writes nothing and has no base to finish the frame
    // on. The 200000-byte cases of noise force a flush to the base during the writes.
    const Case cases[] = {
        {"tail refused", 100, EK_WRITE_ERROR, -1, false, false},
        {"tail taken short", 100, 0, 10, false, false},
        {"no base", 0, 0, -1, true, false},
        {"window refused", 200000, EK_WRITE_ERROR, -1, false, true},
        {"window taken short", 200000, 0, 1000, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ek_test::MemStream base;
        base.fail_write = c.fail_write;
        base.write_accept = c.write_accept;
        Zstd z;
        ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        if (!c.no_base)
            ek_stream_set_base(z.s, base.handle());
        const Bytes noise = sample_bytes(c.size, 5, ek_test::Sample::noise);
        int32_t failed = 0;
        // Writes go in pieces of 1000 bytes, the last one shorter, and the loop stops at the first
        // result that differs from the piece length, keeping that result.
        for (size_t at = 0; at < noise.size(); at += 1000) {
            const auto n = static_cast<int32_t>(std::min<size_t>(1000, noise.size() - at));
            const int32_t got = ek_stream_write(z.s, noise.data() + at, n);
            if (got != n) {
                failed = got;
                break;
            }
        }
        if (c.write_fails) {
            EXPECT_EQ(failed, EK_WRITE_ERROR);
            const int writes_then = base.writes;
            // After a failed flush, any further write fails at once and sends nothing to the base.
            EXPECT_EQ(ek_stream_write(z.s, noise.data(), 100), EK_WRITE_ERROR);
            EXPECT_EQ(base.writes, writes_then) << "nothing more goes to the base";
        } else {
            EXPECT_EQ(failed, 0);
        }
        // Close reports EK_CLOSE_ERROR in every case, and the stream is closed afterwards
        // regardless.
        EXPECT_EQ(ek_stream_close(z.s), EK_CLOSE_ERROR);
        EXPECT_EQ(ek_stream_zstd_is_open(z.s), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zstd_error(z.s), 0) << "the base's failure is not libzstd's";
    }
}

// A 1000-byte sample, so the 100-byte read after the failure can be filled completely.
TEST(ZstdState, FailingBaseWhileReading) {
    ek_test::MemStream base(compress(sample_bytes(1000)));
    base.fail_read = EK_READ_ERROR;
    Zstd z;
    ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.s, base.handle());
    uint8_t piece[100];
    // The base's own status is passed up unchanged, and the libzstd error stays 0.
    EXPECT_EQ(ek_stream_read(z.s, piece, sizeof piece), EK_READ_ERROR);
    EXPECT_EQ(ek_stream_zstd_error(z.s), 0);
    // Once the base's failure is cleared, the next read returns all 100 bytes, so the failed read
    // did not leave the stream unusable.
    base.fail_read = 0;
    EXPECT_EQ(ek_stream_read(z.s, piece, sizeof piece), 100) << "the stream goes on";
}

}  // namespace
