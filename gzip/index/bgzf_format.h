// BGZF, the blocked gzip of bgzip and htslib, as bytes: the member header
// the parallel writer makes and the member chain reader looks for, and the
// empty member that ends a BGZF file. Both sides take them from here.
//
// Internal to the library, like the rest of index/.
#ifndef EK_GZINDEX_BGZF_FORMAT_H
#define EK_GZINDEX_BGZF_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace ek::gzindex {

// The extra subfield of a BGZF member: the identifier 'B','C' and two bytes
// of data, BSIZE, the member's whole length (header, deflate data, trailer)
// less one.
constexpr uint8_t kBgzfId1 = 'B';
constexpr uint8_t kBgzfId2 = 'C';
constexpr uint8_t kBgzfSubfieldLen = 2;

// BSIZE is 16 bits: no member is longer.
constexpr size_t kBgzfMaxMember = 65536;

// The header of a BGZF member as bgzip writes it: the fixed 10 bytes (FEXTRA
// set, no time, XFL 0, an unknown system), XLEN 6, and the one subfield BC
// with its BSIZE (little-endian, 0 here) at kBgzfBsizeAt; a .gzi names where
// such a header starts.
constexpr size_t kBgzfHeaderSize = 18;
constexpr size_t kBgzfBsizeAt = 16;
constexpr uint8_t kBgzfHeader[kBgzfHeaderSize] = {
    0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff, 6, 0, kBgzfId1, kBgzfId2, kBgzfSubfieldLen, 0, 0, 0};

// The empty member that ends a BGZF file: bgzip's header with BSIZE 27, an
// empty final fixed-Huffman block, and a zero CRC-32 and ISIZE.
// clang-format off
constexpr uint8_t kBgzfEnd[28] = {
    0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff,                 // the fixed 10 bytes
    6, 0, kBgzfId1, kBgzfId2, kBgzfSubfieldLen, 0, 27, 0,  // XLEN, BC with BSIZE
    3, 0,                                                  // the deflate data
    0, 0, 0, 0, 0, 0, 0, 0,                                // CRC-32 and ISIZE
};
// clang-format on
static_assert(kBgzfEnd[kBgzfBsizeAt] + 1 == sizeof kBgzfEnd, "BSIZE is the length less one");
static_assert(
    [] {
        for (size_t i = 0; i < kBgzfBsizeAt; i++)
            if (kBgzfEnd[i] != kBgzfHeader[i])
                return false;
        return true;
    }(),
    "the end member starts with bgzip's header");

}  // namespace ek::gzindex

#endif  // EK_GZINDEX_BGZF_FORMAT_H
