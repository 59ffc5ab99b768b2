// Deterministic data for tests and fuzz targets: a small seeded generator
// (splitmix64) and the sample bytes the round trips compress. The same seed
// gives the same bytes on every machine and run, so a failure repeats.
// Header-only and free of gtest.
#ifndef EK_TESTS_SAMPLE_DATA_H
#define EK_TESTS_SAMPLE_DATA_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace ek_test {

// splitmix64: in the fuzz targets, a seed taken from the input decides every
// size a run uses, so a saved input replays exactly.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value in [lo, hi], biased towards small ones so that 1-byte pieces
    // and buffer-sized pieces both come up often.
    int32_t size(int32_t lo, int32_t hi) {
        uint64_t r = next();
        int64_t span = static_cast<int64_t>(hi) - lo + 1;
        switch (r & 3) {
            case 0:
                span = std::min<int64_t>(span, 16);
                break;
            case 1:
                span = std::min<int64_t>(span, 512);
                break;
            default:
                break;
        }
        return static_cast<int32_t>(lo +
                                    static_cast<int64_t>((r >> 2) % static_cast<uint64_t>(span)));
    }

  private:
    uint64_t state_;
};

enum class Sample {
    words,  // compressible but not to nothing: words with runs of random bytes between
    noise,  // uniformly random bytes, which no compressor shrinks
};

// size bytes of the kind asked, as a byte vector or a std::string.
template <class Data = std::vector<uint8_t>>
Data sample_bytes(size_t size, uint32_t seed = 1, Sample kind = Sample::words) {
    static const char *const kWords[] = {
        "stream ", "wendle ", "deflate ", "the ",   "of ",       "gzip ", "base ",
        "buffer ", "read ",   "write ",   "zlib ",  "and ",      "a ",    "window ",
        "level ",  "close ",  "frame ",   "block ", "checksum ", "zstd ", "\n",
    };
    Rng rng(seed);
    Data out;
    out.reserve(size);
    while (out.size() < size) {
        const uint64_t r = rng.next();
        if (kind == Sample::noise) {
            for (int byte = 0; byte < 8 && out.size() < size; ++byte)
                out.push_back(static_cast<typename Data::value_type>(r >> (8 * byte)));
        } else if (r % 8 == 0) {
            for (uint64_t n = (r >> 3) % 16; n > 0 && out.size() < size; --n)
                out.push_back(static_cast<typename Data::value_type>(rng.next()));
        } else {
            for (const char *c = kWords[(r >> 3) % std::size(kWords)]; *c != 0 && out.size() < size;
                 ++c)
                out.push_back(static_cast<typename Data::value_type>(*c));
        }
    }
    return out;
}

}  // namespace ek_test

#endif  // EK_TESTS_SAMPLE_DATA_H
