// The C++ side of a consumer: the header compiles as C++, and the status
// texts and digests are reachable from it.
#include <cstdio>
#include <cstring>
#include <string>

#include "ek.h"

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    const std::string text(100000, 'e');
    ek_stream *file = ek_stream_os_create(nullptr);
    ek_stream *gz = ek_stream_zlib_create(nullptr);
    if (file == nullptr || gz == nullptr)
        return 1;
    ek_stream_zlib_set_prop_int64(gz, EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    int32_t rc = ek_stream_os_open(file, argv[1], EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (rc == EK_OK)
        rc = ek_stream_zlib_open(gz, nullptr, EK_OPEN_MODE_WRITE);
    if (rc == EK_OK) {
        ek_stream_set_base(gz, file);
        const auto size = static_cast<int32_t>(text.size());
        if (ek_stream_write(gz, text.data(), size) != size)
            rc = EK_WRITE_ERROR;
        if (ek_stream_zlib_close(gz) != EK_OK && rc == EK_OK)
            rc = EK_CLOSE_ERROR;
    }
    if (ek_stream_os_close(file) != EK_OK && rc == EK_OK)
        rc = EK_CLOSE_ERROR;
    ek_stream_zlib_delete(&gz);
    ek_stream_os_delete(&file);
    std::printf("C++ consumer of ek %s: %s\n", ek_version(), ek_status_string(rc));
    return rc == EK_OK ? 0 : 1;
}
