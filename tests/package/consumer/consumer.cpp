// The C++ side of a consumer: the headers compile as C++, the C++ owners of
// ek/ek.hpp close and delete the streams, and the status texts and version
// are reachable from it. Linked without the zstd module: the owners it does
// not use need nothing.
#include <cstdio>
#include <string>

#include "ek.h"
#include "ek/ek.hpp"

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    const std::string text(100000, 'e');
    // The file's owner first: it outlives the gzip stream written into it.
    ek::os_stream file = ek::os_stream::create();
    ek::zlib_stream gz = ek::zlib_stream::create();
    if (!file || !gz)
        return 1;
    ek_stream_zlib_set_prop_int64(gz.get(), EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    int32_t rc = ek_stream_os_open(file.get(), argv[1], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (rc == EK_OK)
        rc = ek_stream_zlib_open(gz.get(), nullptr, EK_OPEN_MODE_WRITE);
    if (rc == EK_OK) {
        ek_stream_set_base(gz.get(), file.get());
        const auto size = static_cast<int32_t>(text.size());
        if (ek_stream_write(gz.get(), text.data(), size) != size)
            rc = EK_WRITE_ERROR;
    }
    // Closed here for their statuses; the owners would close them too.
    if (gz.close() != EK_OK && rc == EK_OK)
        rc = EK_CLOSE_ERROR;
    if (file.close() != EK_OK && rc == EK_OK)
        rc = EK_CLOSE_ERROR;
    std::printf("C++ consumer of ek %s: %s\n", ek_version(), ek::status_text(rc));
    return rc == EK_OK ? 0 : 1;
}
