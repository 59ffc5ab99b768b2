// The chunked first read's memory: one anonymous mapping, reserved when the
// read starts and cut into fixed buffers (each range place's compressed
// bytes, symbols and output, and the output waiting to be handed out),
// which go from range to range and are unmapped when the read ends. A page
// is taken from the system when it is first written and kept until then,
// so a read faults each page of its buffers in once, not once per range,
// and its resident size is what its largest ranges used, never more than
// the mapping. Where the system offers huge pages on request they are
// asked for (a failure to get them changes nothing).
#ifndef EK_STREAM_GZINDEX_CHUNKED_MEMORY_H
#define EK_STREAM_GZINDEX_CHUNKED_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace ek::gzindex {

// Buffers start at multiples of this, the size of a huge page on the
// common systems, so that each can be backed by whole huge pages.
constexpr size_t kChunkMemoryAlign = size_t{2} << 20;

// The size a buffer of `bytes` takes in the mapping.
constexpr size_t chunk_memory_round(size_t bytes) {
    return (bytes + kChunkMemoryAlign - 1) / kChunkMemoryAlign * kChunkMemoryAlign;
}

struct ChunkMemory {
    uint8_t *base = nullptr;
    size_t size = 0;
    size_t used = 0;  // handed out by chunk_memory_take()
};

// Reserves `bytes` of address space (rounded up to kChunkMemoryAlign).
// false when it cannot be had: nothing is mapped.
[[nodiscard]] bool chunk_memory_map(ChunkMemory *m, size_t bytes);

// The next buffer of `bytes`, aligned; null when the mapping is used up.
uint8_t *chunk_memory_take(ChunkMemory *m, size_t bytes);

// Gives the mapping back; a memory never mapped is ignored.
void chunk_memory_unmap(ChunkMemory *m);

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_CHUNKED_MEMORY_H
