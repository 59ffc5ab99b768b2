// The decoder: whole blocks from a header, into bytes or into symbols that
// may name the unknown window.

#include "chunk_inflate.h"

#include <cstdlib>
#include <cstring>

#include "chunk_huffman.h"
#include "record.h"

namespace ek::chunk {

namespace {

constexpr size_t kMaxMatch = 258;
// Room kept free at the output's end: a match, and the 8 bytes a copy in
// words may write past it.
constexpr size_t kSlack = kMaxMatch + 8;
constexpr size_t kFirstCapacity = size_t{1} << 18;

// Room asked for at most at a time: a stored block and the slack.
constexpr size_t kMostWanted = 65535 + kSlack;
// Output between two looks at the limits: their slack less kMostWanted.
constexpr size_t kCheckStep = kLimitSlack - kMostWanted;

// An output buffer of Sym; base symbols at its start are the dictionary.
// reserve() looks at the call's limits every kCheckStep symbols or so: len
// may grow to `open` (at most cap) before the next look.
template <typename Sym>
struct Output {
    Sym *data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    size_t open = 0;
    size_t limit = SIZE_MAX;  // len past which the call ends
    const std::atomic<bool> *cancel = nullptr;
    bool limited = false;  // the last reserve() failed on a limit, not memory

    // A call's start: `base` dictionary symbols are in place.
    void begin(size_t base, const InflateLimits &limits) {
        len = base;
        open = base;
        limit = limits.max_output > SIZE_MAX - base ? SIZE_MAX : base + limits.max_output;
        cancel = limits.cancel;
        limited = false;
    }

    bool reserve(size_t want) {
        if (open - len >= want)
            return true;
        return look(want);
    }

    [[gnu::noinline]] bool look(size_t want) {
        if (len >= limit || (cancel != nullptr && cancel->load(std::memory_order_relaxed))) {
            limited = true;
            return false;
        }
        if (cap - len < want) {
            size_t grown = cap == 0 ? kFirstCapacity : cap * 2;
            while (grown - len < want)
                grown *= 2;
            // Never much past the limit: len < limit and want <= kMostWanted.
            if (limit < SIZE_MAX - kLimitSlack - kMostWanted &&
                grown > limit + kLimitSlack + kMostWanted)
                grown = limit + kLimitSlack + kMostWanted;
            void *moved = std::realloc(data, grown * sizeof(Sym));
            if (moved == nullptr)
                return false;
            data = static_cast<Sym *>(moved);
            cap = grown;
        }
        const size_t step = want > kCheckStep ? want : kCheckStep;
        open = cap - len < step ? cap : len + step;
        return true;
    }
};

}  // namespace

struct Inflater {
    BlockCodes fixed;
    BlockCodes dynamic;
    Output<uint8_t> bytes;
    size_t bytes_base;  // the dictionary's length at the start of bytes
    Output<uint16_t> symbols;
};

namespace {

enum class BlockEnd { kOk, kNeedInput, kCorrupt, kNoMemory, kLimit };

// Reads one code with table (root bits at its first level).
// Returns false when the input ends inside it.
inline bool decode(BitReader &br, const Entry *table, unsigned root, Entry *out) {
    Entry e = table[br.peek(root)];
    unsigned used = 0;
    if (e.op & kOpTable) {
        used = root;
        e = table[e.value + ((br.buf >> root) & ((1u << (e.op & 15u)) - 1))];
    }
    used += e.bits;
    if (br.cnt < used)
        return false;
    br.drop(used);
    *out = e;
    return true;
}

// Copies a match of length bytes from distance back; room is reserved.
inline void copy_match(uint8_t *dst, size_t distance, size_t length) {
    const uint8_t *src = dst - distance;
    if (distance >= 8) {
        for (size_t i = 0; i < length; i += 8)
            std::memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
        std::memset(dst, *src, length);
    } else {
        for (size_t i = 0; i < length; ++i)
            dst[i] = src[i];
    }
}

// A match in placeholder mode: positions before the start become markers,
// and known_from moves past every marker written.
inline void copy_match(Output<uint16_t> &out, size_t distance, size_t length, size_t *known_from) {
    uint16_t *dst = out.data + out.len;
    if (distance > out.len) {
        const size_t before = distance - out.len;  // how far before the start the copy begins
        for (size_t i = 0; i < length; ++i) {
            const size_t at = out.len + i;
            const uint16_t v = i < before
                                   ? static_cast<uint16_t>(kMarkerBase + kWindowSize - before + i)
                                   : out.data[at - distance];
            out.data[at] = v;
            if (v >= kMarkerBase)
                *known_from = at + 1;
        }
        return;
    }
    const uint16_t *src = dst - distance;
    if (out.len - distance < *known_from) {
        for (size_t i = 0; i < length; ++i) {
            dst[i] = src[i];
            if (dst[i] >= kMarkerBase)
                *known_from = out.len + i + 1;
        }
    } else {
        for (size_t i = 0; i < length; ++i)
            dst[i] = src[i];
    }
}

// Decodes the compressed data of one block up to its end-of-block code.
// Byte mode checks each distance against the output and dictionary; in
// placeholder mode a distance reaches at most kWindowSize before the start.
template <typename Sym>
BlockEnd decode_block(BitReader &br, const BlockCodes &codes, Output<Sym> &out,
                      size_t *known_from) {
    for (;;) {
        if (!out.reserve(kSlack))
            return out.limited ? BlockEnd::kLimit : BlockEnd::kNoMemory;
        br.refill();
        Entry e;
        if (!decode(br, codes.litlen, kLitLenRoot, &e))
            return BlockEnd::kNeedInput;
        if (e.op & kOpSymbol) {
            out.data[out.len++] = static_cast<Sym>(e.value);
            continue;
        }
        if (e.op & kOpEnd)
            return BlockEnd::kOk;
        if (e.op & kOpInvalid)
            return BlockEnd::kCorrupt;
        if (br.cnt < e.op)
            return BlockEnd::kNeedInput;
        const size_t length = e.value + br.peek(e.op);
        br.drop(e.op);
        if (!decode(br, codes.dist, kDistRoot, &e))
            return BlockEnd::kNeedInput;
        if (e.op & kOpInvalid)
            return BlockEnd::kCorrupt;
        if (br.cnt < e.op)
            return BlockEnd::kNeedInput;
        const size_t distance = e.value + br.peek(e.op);
        br.drop(e.op);
        if constexpr (sizeof(Sym) == 1) {
            if (distance > out.len)
                return BlockEnd::kCorrupt;
            copy_match(out.data + out.len, distance, length);
        } else {
            copy_match(out, distance, length, known_from);
        }
        out.len += length;
    }
}

// A stored block after its three type bits: LEN, NLEN and LEN bytes.
template <typename Sym>
BlockEnd copy_stored(BitReader &br, Output<Sym> &out) {
    br.drop(br.cnt & 7u);
    if (br.cnt < 32)
        br.refill();
    if (br.cnt < 32)
        return BlockEnd::kNeedInput;
    const uint32_t length = br.peek(16);
    const uint32_t check = static_cast<uint32_t>((br.buf >> 16) & 0xffffu);
    if ((length ^ 0xffffu) != check)
        return BlockEnd::kCorrupt;
    br.drop(32);
    if (!out.reserve(length + kSlack))
        return out.limited ? BlockEnd::kLimit : BlockEnd::kNoMemory;
    uint32_t done = 0;
    for (; done < length && br.cnt >= 8; ++done) {
        out.data[out.len++] = static_cast<Sym>(br.peek(8));
        br.drop(8);
    }
    if (done == length)
        return BlockEnd::kOk;
    // The bit buffer is empty: clear what it may hold of the bytes read next.
    br.buf = 0;
    const size_t rest = length - done;
    if (br.len - br.pos < rest)
        return BlockEnd::kNeedInput;
    const uint8_t *from = br.in + br.pos;
    if constexpr (sizeof(Sym) == 1) {
        std::memcpy(out.data + out.len, from, rest);
    } else {
        for (size_t i = 0; i < rest; ++i)
            out.data[out.len + i] = from[i];
    }
    out.len += rest;
    br.pos += rest;
    return BlockEnd::kOk;
}

InflateStatus status_of(BlockEnd end) {
    switch (end) {
        case BlockEnd::kNeedInput:
            return InflateStatus::kNeedInput;
        case BlockEnd::kNoMemory:
            return InflateStatus::kNoMemory;
        case BlockEnd::kLimit:
            return InflateStatus::kLimit;
        case BlockEnd::kOk:
        case BlockEnd::kCorrupt:
            break;
    }
    return InflateStatus::kCorrupt;
}

// Decodes blocks from start_bit into out, whose first `base` symbols are a
// dictionary, until the final block or a limit.
template <typename Sym>
InflateResult run(Inflater *inf, Output<Sym> &out, size_t base, const uint8_t *in, size_t len,
                  uint64_t start_bit, const InflateLimits &limits) {
    InflateResult result;
    BitReader br;
    if (!br.start(in, len, static_cast<size_t>(start_bit / 8),
                  static_cast<unsigned>(start_bit % 8))) {
        result.status = InflateStatus::kNeedInput;
        result.next_bit = start_bit;
        return result;
    }
    size_t known_from = 0;
    for (;;) {
        const uint64_t block_start = br.bit_pos();
        result.next_bit = block_start;
        result.produced = out.len - base;
        result.known_from = known_from;
        if (result.blocks > 0 &&
            (block_start >= limits.stop_bit || result.produced >= limits.stop_output ||
             (limits.stop_when_known && result.produced - known_from >= kWindowSize))) {
            result.status = InflateStatus::kStopped;
            return result;
        }
        if (br.cnt < 3)
            br.refill();
        if (br.cnt < 3) {
            result.status = InflateStatus::kNeedInput;
            return result;
        }
        const bool last = br.peek(1) != 0;
        const unsigned type = (br.peek(3) >> 1);
        br.drop(3);
        BlockEnd end = BlockEnd::kCorrupt;
        if (type == kBlockStored) {
            end = copy_stored(br, out);
        } else if (type == kBlockFixed) {
            end = decode_block(br, inf->fixed, out, &known_from);
        } else if (type == kBlockDynamic) {
            const HeaderResult header = read_dynamic_header(&br, &inf->dynamic);
            if (header == HeaderResult::kOk)
                end = decode_block(br, inf->dynamic, out, &known_from);
            else
                end =
                    header == HeaderResult::kNeedInput ? BlockEnd::kNeedInput : BlockEnd::kCorrupt;
        }
        if (end == BlockEnd::kLimit) {
            // The output up to the block's start stands; the block's does not.
            result.status = InflateStatus::kLimit;
            return result;
        }
        result.produced = out.len - base;
        result.known_from = known_from;
        if (end != BlockEnd::kOk) {
            result.status = status_of(end);
            return result;
        }
        ++result.blocks;
        if (last) {
            result.status = InflateStatus::kEnd;
            result.next_bit = br.bit_pos();
            return result;
        }
    }
}

}  // namespace

Inflater *inflater_create() {
    Inflater *inf = create_record<Inflater>(nullptr);
    if (inf != nullptr)
        build_fixed(&inf->fixed);
    return inf;
}

void inflater_delete(Inflater **inflater) {
    delete_record<Inflater>(inflater, [](Inflater &inf) {
        std::free(inf.bytes.data);
        std::free(inf.symbols.data);
    });
}

InflateResult inflate_bytes(Inflater *inf, const uint8_t *in, size_t len, uint64_t start_bit,
                            const uint8_t *dict, size_t dict_len, const InflateLimits &limits) {
    if (dict_len > kWindowSize) {
        dict += dict_len - kWindowSize;
        dict_len = kWindowSize;
    }
    inf->bytes.begin(0, InflateLimits{});
    inf->bytes_base = dict_len;
    if (!inf->bytes.reserve(dict_len + kSlack)) {
        InflateResult failed;
        failed.status = InflateStatus::kNoMemory;
        return failed;
    }
    if (dict_len > 0)
        std::memcpy(inf->bytes.data, dict, dict_len);
    inf->bytes.begin(dict_len, limits);
    return run(inf, inf->bytes, dict_len, in, len, start_bit, limits);
}

const uint8_t *inflater_bytes(const Inflater *inf) {
    return inf->bytes.data + inf->bytes_base;
}

InflateResult inflate_symbols(Inflater *inf, const uint8_t *in, size_t len, uint64_t start_bit,
                              const InflateLimits &limits) {
    inf->symbols.begin(0, limits);
    return run(inf, inf->symbols, 0, in, len, start_bit, limits);
}

const uint16_t *inflater_symbols(const Inflater *inf) {
    return inf->symbols.data;
}

bool resolve_markers(const uint16_t *symbols, size_t count, const uint8_t *window,
                     size_t window_len, uint8_t *out) {
    if (window_len > kWindowSize) {
        window += window_len - kWindowSize;
        window_len = kWindowSize;
    }
    // Symbol to byte in one look-up; markers before a short window's start
    // are found by a separate comparison.
    uint8_t *lookup = static_cast<uint8_t *>(std::malloc(kMarkerBase + kWindowSize));
    if (lookup == nullptr)
        return false;
    for (unsigned b = 0; b < kMarkerBase; ++b)
        lookup[b] = static_cast<uint8_t>(b);
    const size_t missing = kWindowSize - window_len;
    std::memset(lookup + kMarkerBase, 0, missing);
    if (window_len > 0)
        std::memcpy(lookup + kMarkerBase + missing, window, window_len);
    bool ok = true;
    if (missing > 0) {
        for (size_t i = 0; i < count; ++i)
            ok &= symbols[i] < kMarkerBase || symbols[i] >= kMarkerBase + missing;
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = lookup[symbols[i]];
    std::free(lookup);
    return ok;
}

}  // namespace ek::chunk
