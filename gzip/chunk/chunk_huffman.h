// The pieces of a deflate decoder (RFC 1951) that the decoder and the block
// finder share: a 64-bit bit reader, decoding tables built from code
// lengths, and the parse of a block header into those tables.
//
// A table is looked up with the next root bits of input (least significant
// bit first, as deflate packs its codes). Codes longer than the root point to
// a second-level table indexed by the bits after the root.
#ifndef EK_GZIP_CHUNK_HUFFMAN_H
#define EK_GZIP_CHUNK_HUFFMAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ek::chunk {

// Block types, the two bits after BFINAL.
constexpr unsigned kBlockStored = 0;
constexpr unsigned kBlockFixed = 1;
constexpr unsigned kBlockDynamic = 2;

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitLenSymbols = 288;  // of which 286 and 287 never occur in data
constexpr unsigned kDistSymbols = 32;     // of which 30 and 31 never occur in data
constexpr unsigned kCodeLenSymbols = 19;
constexpr unsigned kMaxLitLenUsed = 286;  // HLIT's largest valid value plus 257
constexpr unsigned kMaxDistUsed = 30;     // HDIST's largest valid value plus 1
constexpr unsigned kEndOfBlock = 256;

// Root sizes and the room their tables need: a second-level table has
// 2^(longest code - root) entries and there is at most one per symbol.
constexpr unsigned kLitLenRoot = 10;
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeLenRoot = 7;
constexpr size_t kLitLenTableSize =
    (size_t{1} << kLitLenRoot) + kLitLenSymbols * (size_t{1} << (kMaxCodeBits - kLitLenRoot));
constexpr size_t kDistTableSize =
    (size_t{1} << kDistRoot) + kDistSymbols * (size_t{1} << (kMaxCodeBits - kDistRoot));
constexpr size_t kCodeLenTableSize = size_t{1} << kCodeLenRoot;

// What an entry decodes to. op below 16 is a length or distance whose base is
// value, followed by op extra bits.
constexpr uint8_t kOpSymbol = 0x10;   // a literal byte, or a code-length symbol
constexpr uint8_t kOpEnd = 0x20;      // the end of the block
constexpr uint8_t kOpTable = 0x40;    // low four bits: the second level's index bits
constexpr uint8_t kOpInvalid = 0x80;  // a code that is not in use or a symbol never valid

// bits is the code's length (below the root) or what remains of it after the
// root (in a second-level table); a link's bits is the root size.
struct Entry {
    uint16_t value;
    uint8_t bits;
    uint8_t op;
};

// The decoding tables of one block.
struct BlockCodes {
    Entry litlen[kLitLenTableSize];
    Entry dist[kDistTableSize];
};

// Reads deflate's bit stream from a buffer; never reads past its end.
// Bits above cnt in buf are zero or the input's next bits.
struct BitReader {
    const uint8_t *in = nullptr;
    size_t len = 0;
    size_t pos = 0;  // the next byte to load into buf
    uint64_t buf = 0;
    unsigned cnt = 0;  // the bits loaded and not yet consumed

    // Starts at bit `bit` (0..7) of byte `byte`; false past the end.
    bool start(const uint8_t *data, size_t size, size_t byte, unsigned bit) {
        in = data;
        len = size;
        pos = byte;
        buf = 0;
        cnt = 0;
        if (byte > size || (byte == size && bit > 0))
            return false;
        refill();
        buf >>= bit;
        cnt -= bit;
        return true;
    }

    // Loads bytes until at least 56 bits are held or the input ends.
    void refill() {
        if (len - pos >= 8) {
            uint64_t word;
            std::memcpy(&word, in + pos, 8);
            buf |= word << cnt;
            pos += (63 - cnt) >> 3;
            cnt |= 56;
        } else {
            while (cnt <= 56 && pos < len) {
                buf |= uint64_t{in[pos++]} << cnt;
                cnt += 8;
            }
        }
    }

    [[nodiscard]] uint32_t peek(unsigned n) const {
        return static_cast<uint32_t>(buf & ((uint64_t{1} << n) - 1));
    }
    void drop(unsigned n) {
        buf >>= n;
        cnt -= n;
    }
    // The position of the next unread bit, counted from the buffer's start.
    [[nodiscard]] uint64_t bit_pos() const { return uint64_t{pos} * 8 - cnt; }
};

enum class Code { kLitLen, kDist, kCodeLen };

// Builds the table of a code from its lengths (0 = not used). Rejects
// over-subscribed codes and incomplete ones, except that a literal/length or
// distance code may leave room when its longest code is one bit (a single
// code, or none at all); the unused codes then decode to kOpInvalid.
bool build_table(const uint8_t *lengths, unsigned count, Code code, Entry *table);

// The fixed code's tables (BTYPE 01).
void build_fixed(BlockCodes *codes);

enum class HeaderResult { kOk, kCorrupt, kNeedInput };

// Reads a dynamic block's header after its three type bits: HLIT, HDIST,
// HCLEN, the code-length code and the code lengths, into tables. Accepts
// exactly what makes a decodable block: at most 286 literal/length and 30
// distance codes, a complete code-length code, repeats within the lengths,
// and an end-of-block code.
HeaderResult read_dynamic_header(BitReader *br, BlockCodes *codes);

}  // namespace ek::chunk

#endif  // EK_GZIP_CHUNK_HUFFMAN_H
