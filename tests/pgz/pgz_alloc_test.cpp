// Open of the parallel gzip writer when memory or a thread cannot be had:
// each allocation and thread start that open makes is failed in turn, for
// each compressor table built here and each framing with its indexes. Every
// such open must answer EK_MEM_ERROR and leave the stream closed with
// nothing held (the sanitizer builds check for leaks and stray threads),
// and the same object must then open and write the same bytes as ever.
//
// The library's malloc, calloc and pthread_create calls reach the failing
// versions of failure_injection.h through the linker's --wrap.

#include <gtest/gtest.h>

#include <vector>

#include "ek/ek_pgz_compressor.h"
#include "failure_injection.h"
#include "pgz_support.h"
#ifdef EK_HAVE_ISAL
#include "ek/ek_pgz_isal.h"
#endif
#ifdef EK_HAVE_LIBDEFLATE
#include "ek/ek_pgz_libdeflate.h"
#endif

namespace {

namespace fi = ek_test::failure_injection;

struct Case {
    const char *name;
    const ek_pgz_compressor *table;
    int64_t level;
    int64_t members;
};

std::vector<Case> cases() {
    std::vector<Case> c = {
        {"zlib one member", ek_pgz_compressor_zlib(), 6, EK_PGZ_ONE_MEMBER},
        {"zlib bgzf", ek_pgz_compressor_zlib(), 6, EK_PGZ_BGZF},
    };
#ifdef EK_HAVE_ISAL
    c.push_back({"isal one member", ek_pgz_compressor_isal(), 1, EK_PGZ_ONE_MEMBER});
#endif
#ifdef EK_HAVE_LIBDEFLATE
    c.push_back({"libdeflate independent", ek_pgz_compressor_libdeflate(), 6, EK_PGZ_INDEPENDENT});
#endif
    return c;
}

// The writer of a case, set up, with its index targets (a .gzi where the
// framing has members).
struct Writer {
    ek_test::PgzStream pgz{{.threads = 3, .block = 32768, .level = -1}};
    ek_test::MemStream base, index, gzi;

    explicit Writer(const Case &c) {
        EXPECT_EQ(ek_stream_pgz_set_compressor(pgz.get(), c.table), EK_OK);
        EXPECT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_COMPRESS_LEVEL, c.level),
                  EK_OK);
        EXPECT_EQ(ek_stream_pgz_set_prop_int64(pgz.get(), EK_STREAM_PROP_MEMBERS, c.members), EK_OK);
        EXPECT_EQ(ek_stream_pgz_set_index_target(pgz.get(), index.handle()), EK_OK);
        if (c.members != EK_PGZ_ONE_MEMBER) {
            EXPECT_EQ(ek_stream_pgz_set_gzi_target(pgz.get(), gzi.handle()), EK_OK);
        }
    }
    // Writes input, closes, and gives the file and its indexes.
    std::vector<ek_test::Bytes> finish(const ek_test::Bytes &input) {
        ek_stream_set_base(pgz.get(), base.handle());
        ek_test::write_pieces(pgz.get(), input, 30000);
        EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
        return {base.data, index.data, gzi.data};
    }
};

TEST(StreamPgzAlloc, EveryFailingStepOfOpen) {
    const ek_test::Bytes input = ek_test::sample_bytes(200000, 4);
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<ek_test::Bytes> expected = [&] {
            Writer w(c);
            EXPECT_EQ(ek_stream_pgz_open(w.pgz.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
            return w.finish(input);
        }();
        fi::every_call_failing([&](long n) {
            Writer w(c);
            const fi::Kind failed = fi::open_failing(
                n, [&] { return ek_stream_pgz_open(w.pgz.get(), nullptr, EK_OPEN_MODE_WRITE); });
            if (failed != fi::Kind::none) {
                EXPECT_EQ(ek_stream_pgz_is_open(w.pgz.get()), EK_OPEN_ERROR);
                // The same object, opened again with everything to hand, works.
                ASSERT_EQ(ek_stream_pgz_open(w.pgz.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
            }
            EXPECT_TRUE(w.finish(input) == expected);
        });
    }
}

}  // namespace
