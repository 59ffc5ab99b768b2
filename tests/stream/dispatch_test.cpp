// The dispatch: its refusals in their fixed order, the seek rules, and
// create / delete through a type's table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ek/ek_stream.h"
#include "mem_stream.h"

namespace {

using ek_test::MemStream;

// One dispatched operation and the counter that shows it reached the type.
struct Operation {
    const char *name;
    // Wraps the dispatched entry point and widens its answer to int64_t, so that byte counts,
    // positions and status codes can all be compared in the one column.
    int64_t (*call)(ek_stream *);
    // Empties only the table slot that this call dispatches to, leaving every other slot of the
    // Fake's table in place.
    void (*clear_slot)(ek_stream_vtbl &);
    // Reads the fake's counter for that slot; 0 means the dispatch stopped before reaching the
    // type.
    int (*reached)(const MemStream &);
    int64_t refused;  // for a null handle, a null table or an empty slot
    bool guarded;     // asks is-open first
    int64_t passed;   // the fake's answer when the call reaches it
};

// Shared 8-byte buffer for the 4-byte reads and writes; CreateThroughTable also uses its address
// as a non-null handle value that is never used as a stream.
uint8_t scratch[8];

// The refused column splits the operations: open and is_open answer EK_STREAM_ERROR when refused,
// all others EK_PARAM_ERROR. Read and write pass with 4, the size asked; error passes with the 77
// a Fake sets.
const Operation kOperations[] = {
    {"open", [](ek_stream *s) -> int64_t { return ek_stream_open(s, "p", 1); },
     [](ek_stream_vtbl &t) { t.open = nullptr; }, [](const MemStream &m) { return m.opens; },
     EK_STREAM_ERROR, false, EK_OK},
    {"is_open", [](ek_stream *s) -> int64_t { return ek_stream_is_open(s); },
     [](ek_stream_vtbl &t) { t.is_open = nullptr; },
     [](const MemStream &m) { return m.is_open_calls; }, EK_STREAM_ERROR, false, EK_OK},
    {"read", [](ek_stream *s) -> int64_t { return ek_stream_read(s, scratch, 4); },
     [](ek_stream_vtbl &t) { t.read = nullptr; }, [](const MemStream &m) { return m.reads; },
     EK_PARAM_ERROR, true, 4},
    {"write", [](ek_stream *s) -> int64_t { return ek_stream_write(s, scratch, 4); },
     [](ek_stream_vtbl &t) { t.write = nullptr; }, [](const MemStream &m) { return m.writes; },
     EK_PARAM_ERROR, true, 4},
    {"tell", [](ek_stream *s) -> int64_t { return ek_stream_tell(s); },
     [](ek_stream_vtbl &t) { t.tell = nullptr; }, [](const MemStream &m) { return m.tells; },
     EK_PARAM_ERROR, true, 0},
    {"seek", [](ek_stream *s) -> int64_t { return ek_stream_seek(s, 2, EK_SEEK_SET); },
     [](ek_stream_vtbl &t) { t.seek = nullptr; }, [](const MemStream &m) { return m.seeks; },
     EK_PARAM_ERROR, true, EK_OK},
    {"close", [](ek_stream *s) -> int64_t { return ek_stream_close(s); },
     [](ek_stream_vtbl &t) { t.close = nullptr; }, [](const MemStream &m) { return m.closes; },
     EK_PARAM_ERROR, true, EK_OK},
    {"error", [](ek_stream *s) -> int64_t { return ek_stream_error(s); },
     [](ek_stream_vtbl &t) { t.error = nullptr; }, [](const MemStream &m) { return m.error_calls; },
     EK_PARAM_ERROR, false, 77},
    {"get_prop",
     [](ek_stream *s) -> int64_t {
         // Only the status is compared; value just gives the call somewhere to write.
         int64_t value = 0;
         return ek_stream_get_prop_int64(s, EK_STREAM_PROP_TOTAL_IN, &value);
     },
     [](ek_stream_vtbl &t) { t.get_prop_int64 = nullptr; },
     [](const MemStream &m) { return m.get_props; }, EK_PARAM_ERROR, false, EK_OK},
    {"set_prop",
     [](ek_stream *s) -> int64_t {
         return ek_stream_set_prop_int64(s, EK_STREAM_PROP_TOTAL_IN_MAX, 5);
     },
     [](ek_stream_vtbl &t) { t.set_prop_int64 = nullptr; },
     [](const MemStream &m) { return m.set_props; }, EK_PARAM_ERROR, false, EK_OK},
};

// A fake with every slot, holding 8 bytes, open, with error value 77.
struct Fake {
    MemStream m{std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}};
    // A copy of the full table, so clear_slot and the is_open change touch only this Fake, never
    // the shared table that full_vtbl answers.
    ek_stream_vtbl table = *MemStream::full_vtbl();
    Fake() {
        // Points the record at the copy; without this, clearing a slot in table would not change
        // what the dispatch sees.
        m.stream.vtbl = &table;
        m.error_value = 77;
    }
};

// Checks each operation against the refusals in the order the dispatch makes them: null handle,
// null table, empty slot, the open state, then a call that passes.
TEST(StreamDispatch, RefusesInFixedOrder) {
    for (const Operation &op : kOperations) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(nullptr), op.refused) << "null handle";
        {
            Fake f;
            f.m.stream.vtbl = nullptr;
            EXPECT_EQ(op.call(f.m.handle()), op.refused) << "null table";
        }
        {
            Fake f;
            op.clear_slot(f.table);
            // Since the stream is also closed, getting op.refused rather than EK_STREAM_ERROR for
            // a guarded call proves the slot is tested first, and a zero is-open count proves
            // is-open was never asked.
            f.m.open = false;  // the slot is tested before the open state
            EXPECT_EQ(op.call(f.m.handle()), op.refused) << "empty slot";
            EXPECT_EQ(op.reached(f.m), 0);
            EXPECT_EQ(f.m.is_open_calls, 0);
        }
        {
            Fake f;
            f.m.open = false;
            const int64_t result = op.call(f.m.handle());
            if (op.guarded) {
                // EK_STREAM_ERROR, not the is-open slot's own EK_OPEN_ERROR
                EXPECT_EQ(result, EK_STREAM_ERROR) << "not open";
                EXPECT_EQ(op.reached(f.m), 0);
            } else {
                EXPECT_EQ(op.reached(f.m), 1) << "unguarded calls reach a closed stream";
            }
        }
        // Even on an open stream, a guarded call is refused as not open when is-open cannot be
        // asked, and its own slot is not reached.
        if (op.guarded) {
            Fake f;
            f.table.is_open = nullptr;
            EXPECT_EQ(op.call(f.m.handle()), EK_STREAM_ERROR) << "no is-open slot";
            EXPECT_EQ(op.reached(f.m), 0);
        }
        {
            Fake f;
            EXPECT_EQ(op.call(f.m.handle()), op.passed) << "open stream";
            EXPECT_EQ(op.reached(f.m), 1);
            // Is-open is asked once for guarded calls, and once for is_open itself because that is
            // its own slot; unguarded calls never ask it.
            EXPECT_EQ(f.m.is_open_calls, op.guarded || std::string(op.name) == "is_open" ? 1 : 0);
        }
    }
}

// A write of 0 bytes answers 0 before any check, even with a null handle and buffer, while a read
// of 0 still goes through the guard to the type.
TEST(StreamDispatch, ZeroSizes) {
    EXPECT_EQ(ek_stream_write(nullptr, nullptr, 0), 0);
    Fake f;
    f.m.open = false;
    EXPECT_EQ(ek_stream_write(f.m.handle(), scratch, 0), 0);
    // A sum of zero shows that neither the write slot nor the is-open slot ran.
    EXPECT_EQ(f.m.writes + f.m.is_open_calls, 0);
    f.m.open = true;
    EXPECT_EQ(ek_stream_read(f.m.handle(), scratch, 0), 0);
    EXPECT_EQ(f.m.reads, 1) << "a read of 0 bytes reaches the type";
}

// Each case shows whether the dispatch itself refuses (seeks 0) or passes the seek to the type. A
// closed stream answers EK_STREAM_ERROR even for -1 from the start, so the open check comes before
// the offset check. Origins 7 and -1 reach the type, which answers EK_SEEK_ERROR.
TEST(StreamDispatch, SeekRules) {
    struct Case {
        int64_t offset;
        int32_t origin;
        bool open;
        int32_t expected;
        int seeks;
    };
    const Case cases[] = {
        {-1, EK_SEEK_SET, true, EK_SEEK_ERROR, 0},
        {2, EK_SEEK_SET, true, EK_OK, 1},
        {-1, EK_SEEK_CUR, true, EK_OK, 1},
        {-1, EK_SEEK_END, true, EK_OK, 1},
        {0, 7, true, EK_SEEK_ERROR, 1},
        {-1, -1, true, EK_SEEK_ERROR, 1},
        {-1, EK_SEEK_SET, false, EK_STREAM_ERROR, 0},
        {-1, EK_SEEK_CUR, false, EK_STREAM_ERROR, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin << " open " << c.open);
        Fake f;
        // From position 4 of 8 bytes, -1 from the current position lands at 3 and -1 from the end
        // at 7, both inside the data.
        f.m.position = 4;
        f.m.open = c.open;
        EXPECT_EQ(ek_stream_seek(f.m.handle(), c.offset, c.origin), c.expected);
        EXPECT_EQ(f.m.seeks, c.seeks);
    }
}

// set_base stores the lower handle in the upper record's base, and a null lower clears it; only a
// null upper handle is refused. get_interface answers the record's own table pointer, here the
// Fake's copy.
TEST(StreamDispatch, SetBaseAndInterface) {
    Fake upper, lower;
    EXPECT_EQ(ek_stream_set_base(upper.m.handle(), lower.m.handle()), EK_OK);
    EXPECT_EQ(upper.m.stream.base, lower.m.handle());
    EXPECT_EQ(ek_stream_set_base(upper.m.handle(), nullptr), EK_OK);
    EXPECT_EQ(upper.m.stream.base, nullptr);
    EXPECT_EQ(ek_stream_set_base(nullptr, lower.m.handle()), EK_PARAM_ERROR);

    EXPECT_EQ(ek_stream_get_interface(upper.m.handle()), &upper.table);
    EXPECT_EQ(ek_stream_get_interface(nullptr), nullptr);
}

TEST(StreamDispatch, CreateThroughTable) {
    // Lets the test prove that every failed create leaves *handle as it was.
    ek_stream *const untouched = reinterpret_cast<ek_stream *>(&scratch);
    ek_stream *handle = untouched;
    // A null handle pointer, a null table and a table without a create slot each answer nullptr.
    EXPECT_EQ(ek_stream_create(nullptr, MemStream::full_vtbl()), nullptr);
    EXPECT_EQ(ek_stream_create(&handle, nullptr), nullptr);
    EXPECT_EQ(ek_stream_create(&handle, MemStream::vtbl()), nullptr) << "no create slot";
    EXPECT_EQ(handle, untouched);

    // On success the new record is both answered and stored in *handle, with its table set to the
    // one given.
    ek_stream *made = ek_stream_create(&handle, MemStream::full_vtbl());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(handle, made);
    EXPECT_EQ(ek_stream_get_interface(made), MemStream::full_vtbl());
    ek_stream_delete(&handle);  // frees it: a leak would show under the sanitizer
    EXPECT_EQ(handle, nullptr);
}

TEST(StreamDispatch, DeleteThroughTable) {
    // Delete ignores a null pointer-to-handle and a null handle.
    ek_stream_delete(nullptr);
    ek_stream *handle = nullptr;
    ek_stream_delete(&handle);
    EXPECT_EQ(handle, nullptr);

    // A type without a delete slot: the handle is cleared, the record kept.
    MemStream kept;
    // MemStream::vtbl has no delete slot: the handle is cleared, but the record's table pointer
    // shows it was not torn down.
    handle = kept.handle();
    ek_stream_delete(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(kept.stream.vtbl, MemStream::vtbl());

    // A record with no table at all is cleared the same way, without any slot being called.
    MemStream no_table;
    no_table.stream.vtbl = nullptr;
    handle = no_table.handle();
    ek_stream_delete(&handle);
    EXPECT_EQ(handle, nullptr);
}

}  // namespace
