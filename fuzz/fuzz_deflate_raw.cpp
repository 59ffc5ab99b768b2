// Raw deflate data (RFC 1951) read and written through the deflate stream.
#include "fuzz_zlib_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ek_fuzz::run_zlib_target(data, size, false);
    return 0;
}
