// gzip members read and written through the deflate stream (window bits 31).
#include "fuzz_zlib_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ek_fuzz::run_zlib_target(data, size, true);
    return 0;
}
