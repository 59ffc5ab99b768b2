// The ISA-L reader stacked on the memory stream reads what it reads from a
// file: gzip made by the deflate stream and by the parallel writer, in
// memory, and several members with trailing bytes after them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ek/ek_stream_isal.h"
#include "ek/ek_stream_pgz.h"
#include "ek/ek_stream_zlib.h"
#include "mem_stack.h"
#include "sample_data.h"

namespace {

using ek_test::Bytes;
using ek_test::Layer;

TEST(StreamMemStack, IsalReaderSameBytesAsFromFiles) {
    const Layer isal{ek_stream_isal_get_interface(), {{EK_STREAM_PROP_COMPRESS_WINDOW, 31}}};
    const Layer writers[] = {
        {ek_stream_zlib_get_interface(),
         {{EK_STREAM_PROP_COMPRESS_WINDOW, 31}, {EK_STREAM_PROP_COMPRESS_LEVEL, 6}}},
        {ek_stream_pgz_get_interface(),
         {{EK_STREAM_PROP_THREADS, 2}, {EK_STREAM_PROP_BLOCK_SIZE, EK_STREAM_PGZ_MIN_BLOCK}}},
    };
    const std::vector<Bytes> inputs = {Bytes{}, Bytes{'x'}, ek_test::sample_bytes(300000, 23)};
    for (const Layer &writer : writers) {
        Bytes members, joined;
        for (const Bytes &input : inputs) {
            SCOPED_TRACE(input.size());
            const Bytes gzip = ek_test::write_to_memory(writer, input);
            EXPECT_TRUE(ek_test::read_from_memory(isal, gzip) == input);
            EXPECT_TRUE(ek_test::read_from_file(isal, gzip) == input);
            members.insert(members.end(), gzip.begin(), gzip.end());
            joined.insert(joined.end(), input.begin(), input.end());
        }
        const std::string trailing = "not gzip";
        members.insert(members.end(), trailing.begin(), trailing.end());
        EXPECT_TRUE(ek_test::read_from_memory(isal, members) == joined);
        EXPECT_TRUE(ek_test::read_from_file(isal, members) == joined);
    }
}

}  // namespace
