// bgzip's .gzi index: a count and then pairs of member offsets (see
// gzindex_gzi.h for the layout).

#include "gzindex_gzi.h"

#include <cstdlib>

#include "gzindex_model.h"

namespace ek::gzindex {

// The 8-byte count goes first; if that write fails the loop never runs and its status is returned.
int32_t write_gzi_file(const GziEntry *entries, size_t count, ek_stream *target) {
    uint8_t header[kGziHeaderSize];
    put_le(header, count, 8);
    int32_t status = write_all(target, header, sizeof header, nullptr);
    // Entries go out in groups so that a long index costs few base writes.
    constexpr size_t kGroup = 256;
    uint8_t group[kGroup * kGziEntrySize];
    for (size_t i = 0; status == EK_OK && i < count; i += kGroup) {
        // The last group may be partial: a count of 600 is written as groups of 256, 256 and 88.
        const size_t n = count - i < kGroup ? count - i : kGroup;
        for (size_t j = 0; j < n; j++) {
            put_le(group + j * kGziEntrySize, entries[i + j].in, 8);
            put_le(group + j * kGziEntrySize + 8, entries[i + j].out, 8);
        }
        status = write_all(target, group, n * kGziEntrySize, nullptr);
    }
    return status;
}

bool is_gzi_file(const uint8_t *data, size_t size) {
    if (size < kGziHeaderSize)
        return false;
    // The count is bounded before it is multiplied so that count * 16 cannot overflow, and then
    // the entries must fill the rest of the file exactly.
    const uint64_t count = get_le(data, 8);
    return count <= (size - kGziHeaderSize) / kGziEntrySize &&
           size - kGziHeaderSize == count * kGziEntrySize;
}

int32_t parse_gzi_file(const uint8_t *data, size_t size, GziEntry **entries, size_t *count) {
    *entries = nullptr;
    *count = 0;
    if (!is_gzi_file(data, size))
        return EK_DATA_ERROR;
    const auto n = static_cast<size_t>(get_le(data, 8));
    // An empty index allocates nothing, so *entries stays null.
    if (n == 0)
        return EK_OK;
    auto *parsed = static_cast<GziEntry *>(std::malloc(n * sizeof(GziEntry)));
    if (parsed == nullptr)
        return EK_MEM_ERROR;
    // previous starts at {0, 0}, so the first entry must have in > 0, since the member at 0 is
    // implied; each later entry needs a strictly larger in and an out that does not decrease.
    GziEntry previous;
    for (size_t i = 0; i < n; i++) {
        const uint8_t *at = data + kGziHeaderSize + i * kGziEntrySize;
        const GziEntry entry{get_le(at, 8), get_le(at + 8, 8)};
        if (entry.in <= previous.in || entry.out < previous.out) {
            std::free(parsed);
            return EK_DATA_ERROR;
        }
        parsed[i] = entry;
        previous = entry;
    }
    *entries = parsed;
    *count = n;
    return EK_OK;
}

}  // namespace ek::gzindex
