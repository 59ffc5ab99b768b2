// The chunk decoder against zlib on arbitrary raw deflate data: the same
// bytes or both fail, in byte mode, in placeholder mode with its markers
// resolved against an empty window, and through the chunked driver (whose
// block finder then meets arbitrary bits).
//
// Input layout: one byte choosing the driver's chunk size (16 << (b % 12)
// bytes), then the deflate data.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "chunk/chunk_driver.h"
#include "chunk/chunk_inflate.h"
#include "fuzz_support.h"

using namespace ek::chunk;

namespace {

// zlib's output for the data from bit 0, or false where zlib fails.
bool zlib_inflate(const uint8_t *data, size_t size, std::vector<uint8_t> *out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        std::abort();
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t buffer[1 << 15];
    int ret = Z_OK;
    while (ret == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        ret = inflate(&z, Z_NO_FLUSH);
        out->insert(out->end(), buffer, buffer + (sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunk = size_t{16} << (data[0] % 12);
    ++data;
    --size;

    std::vector<uint8_t> want;
    const bool zlib_ok = zlib_inflate(data, size, &want);

    Inflater *inf = inflater_create();
    FUZZ_CHECK(inf != nullptr);
    const InflateResult bytes = inflate_bytes(inf, data, size, 0, nullptr, 0, {});
    FUZZ_CHECK((bytes.status == InflateStatus::kEnd) == zlib_ok);
    if (zlib_ok) {
        FUZZ_CHECK(bytes.produced == want.size());
        FUZZ_CHECK(want.empty() || std::memcmp(inflater_bytes(inf), want.data(), want.size()) == 0);
    }

    const InflateResult symbols = inflate_symbols(inf, data, size, 0, {});
    std::vector<uint8_t> resolved(symbols.produced + 1);
    const bool resolves =
        resolve_markers(inflater_symbols(inf), symbols.produced, nullptr, 0, resolved.data());
    FUZZ_CHECK((symbols.status == InflateStatus::kEnd && resolves) == zlib_ok);
    if (zlib_ok)
        FUZZ_CHECK(want.empty() || std::memcmp(resolved.data(), want.data(), want.size()) == 0);
    inflater_delete(&inf);

    ChunkedResult driven = decode_chunked(data, size, chunk);
    FUZZ_CHECK((driven.status == ChunkedStatus::kOk) == zlib_ok);
    if (zlib_ok) {
        FUZZ_CHECK(driven.size == want.size());
        FUZZ_CHECK(want.empty() || std::memcmp(driven.data, want.data(), want.size()) == 0);
    }
    std::free(driven.data);
    return 0;
}
