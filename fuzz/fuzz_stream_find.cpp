// ek_stream_find and ek_stream_find_reverse over random data, patterns,
// start positions and distances, compared with a naive search. Over a
// stream that fills every read the answer must be exactly the naive one;
// over a stream that hands out short reads a reported match must still be
// a real one within the range.
//
// Layout: flags (1 byte: bit 0 backward, bit 1 short reads, bit 2 raw
// pattern size), pattern size (2), data length (2), start (2), distance (4),
// up to three places to plant the pattern (1 + 3 x 2), the pattern bytes,
// then bytes repeated to fill the data.
#include <cstring>

#include "ek/ek_stream_value.h"
#include "fuzz_support.h"

namespace {

using ek_fuzz::MemStream;
using ek_fuzz::Rng;

bool holds(const std::vector<uint8_t> &data, int64_t at, const std::vector<uint8_t> &pattern) {
    if (at < 0 || at + static_cast<int64_t>(pattern.size()) > static_cast<int64_t>(data.size()))
        return false;
    return std::equal(pattern.begin(), pattern.end(), data.begin() + at);
}

// First occurrence wholly inside [start, start + distance), or -1. A stream
// with nothing left to read finds nothing, not even the empty pattern.
int64_t naive_forward(const std::vector<uint8_t> &data, int64_t start, int64_t distance,
                      const std::vector<uint8_t> &pattern) {
    int64_t m = static_cast<int64_t>(pattern.size());
    if (distance < 1 || start >= static_cast<int64_t>(data.size()))
        return -1;
    for (int64_t i = 0; i + m <= distance; i++) {
        if (start + i + m > static_cast<int64_t>(data.size()))
            break;
        if (holds(data, start + i, pattern))
            return start + i;
    }
    return -1;
}

// Occurrence nearest before start, wholly inside [start - distance, start).
int64_t naive_backward(const std::vector<uint8_t> &data, int64_t start, int64_t distance,
                       const std::vector<uint8_t> &pattern) {
    int64_t m = static_cast<int64_t>(pattern.size());
    if (distance < 1)
        return -1;
    for (int64_t j = start - m; j >= 0 && j >= start - distance; j--)
        if (holds(data, j, pattern))
            return j;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ek_fuzz::Input input(data, size);
    uint8_t flags = input.u8();
    bool backward = (flags & 1) != 0;
    bool short_reads = (flags & 2) != 0;
    uint16_t raw_size = input.u16();
    int32_t pattern_size = (flags & 4) != 0 ? static_cast<int16_t>(raw_size) : raw_size % 1024;
    size_t length = input.u16() % 6000;
    int64_t start = static_cast<int64_t>(input.u16() % (length + 1));
    int64_t distance = static_cast<int64_t>(input.u32() % (length + 2100)) - 16;
    uint8_t plants = input.u8() % 4;
    uint16_t places[3] = {input.u16(), input.u16(), input.u16()};

    std::vector<uint8_t> pattern = input.bytes(
        pattern_size > 0 && pattern_size < 1024 ? static_cast<size_t>(pattern_size) : 0);
    if (pattern_size >= 0 && pattern_size < 1024)
        pattern.resize(static_cast<size_t>(pattern_size), 'p');
    std::vector<uint8_t> fill = input.rest();
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; i++)
        bytes[i] = fill.empty() ? 0 : fill[i % fill.size()];
    for (uint8_t k = 0; k < plants && pattern.size() <= length; k++) {
        size_t at = places[k] % (length - pattern.size() + 1);
        std::copy(pattern.begin(), pattern.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
    }

    MemStream stream(bytes);
    Rng chunks(places[0] * 31u + places[1]);
    if (short_reads) {
        stream.read_chunk = 700;
        stream.chunk_rng = &chunks;
    }
    stream.position = static_cast<size_t>(start);

    // An empty vector may hold no storage; the empty pattern is still a
    // pattern, not a null pointer.
    static const uint8_t none = 0;
    const uint8_t *needle = pattern.empty() ? &none : pattern.data();
    int64_t position = 12345;
    int32_t status =
        backward
            ? ek_stream_find_reverse(stream.handle(), needle, pattern_size, distance, &position)
            : ek_stream_find(stream.handle(), needle, pattern_size, distance, &position);
    if (pattern_size < 0 || pattern_size > 1023) {
        FUZZ_CHECK(status == EK_PARAM_ERROR && position == 12345);
        return 0;
    }
    FUZZ_CHECK(status == EK_OK || status == EK_EXIST_ERROR);
    if (status != EK_OK) {
        FUZZ_CHECK(position == -1);
    } else {
        // A match is real, inside the range, and the stream stands at it.
        FUZZ_CHECK(holds(bytes, position, pattern));
        int64_t m = static_cast<int64_t>(pattern.size());
        if (backward)
            FUZZ_CHECK(position >= start - distance && position + m <= start);
        else
            FUZZ_CHECK(position >= start && position + m <= start + distance);
        FUZZ_CHECK(static_cast<int64_t>(stream.position) == position);
    }
    if (short_reads)
        return 0;

    if (!backward) {
        FUZZ_CHECK(position == naive_forward(bytes, start, distance, pattern));
    } else {
        int64_t want = naive_backward(bytes, start, distance, pattern);
        // A range reaching before the stream's start may end the search at
        // the failed seek; a match it does report is still the nearest.
        if (distance <= start || status == EK_OK)
            FUZZ_CHECK(position == want);
    }
    return 0;
}
