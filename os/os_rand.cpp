// Pseudo-random bytes from the C library's generator. Not for secrets.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "ek/ek_os.h"

namespace {

// Mixed into the time when seeding; it must never change.
constexpr uint32_t kSeedMix = 0x9E3779B9u;

// Calls so far. It stops at its maximum instead of wrapping, so the generator
// is seeded exactly once per process.
uint32_t g_calls = 0;

}  // namespace

extern "C" int32_t ek_os_rand(void *buffer, int32_t size) {
    const uint32_t before = g_calls;
    if (g_calls < std::numeric_limits<uint32_t>::max())
        ++g_calls;
    if (before == 0)
        std::srand(static_cast<uint32_t>(std::time(nullptr)) ^ kSeedMix);
    if (size < 1)
        return size;
    auto *bytes = static_cast<unsigned char *>(buffer);
    for (int32_t k = 0; k < size; ++k) {
        bytes[k] = static_cast<unsigned char>((std::rand() >> 7) & 0xFF);
    }
    return size;
}
