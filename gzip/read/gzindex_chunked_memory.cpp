// The chunked read's mapping: reserved without commitment, huge pages asked
// for, cut into aligned buffers.

#include "gzindex_chunked_memory.h"

#include <sys/mman.h>

namespace ek::gzindex {

bool chunk_memory_map(ChunkMemory *m, size_t bytes) {
    const size_t size = chunk_memory_round(bytes);
    // One more huge page of address space, so that the buffers can start
    // on its boundaries whatever address the system gives.
    const size_t mapped = size + kChunkMemoryAlign;
    void *at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED)
        return false;
    const auto raw = reinterpret_cast<uintptr_t>(at);
    const uintptr_t aligned = (raw + kChunkMemoryAlign - 1) & ~uintptr_t{kChunkMemoryAlign - 1};
    // The unaligned ends go back at once.
    if (aligned > raw)
        (void)munmap(at, aligned - raw);
    const uintptr_t end = raw + mapped;
    if (end > aligned + size)
        (void)munmap(reinterpret_cast<void *>(aligned + size), end - aligned - size);
#ifdef MADV_HUGEPAGE
    (void)madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
#endif
    m->base = reinterpret_cast<uint8_t *>(aligned);
    m->size = size;
    m->used = 0;
    return true;
}

uint8_t *chunk_memory_take(ChunkMemory *m, size_t bytes) {
    const size_t size = chunk_memory_round(bytes);
    if (m->base == nullptr || m->size - m->used < size)
        return nullptr;
    uint8_t *buffer = m->base + m->used;
    m->used += size;
    return buffer;
}

void chunk_memory_unmap(ChunkMemory *m) {
    if (m->base != nullptr)
        (void)munmap(m->base, m->size);
    *m = ChunkMemory{};
}

}  // namespace ek::gzindex
