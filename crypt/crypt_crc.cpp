// CRC-32 (ISO 3309 / ITU-T V.42, as in gzip and zlib) of a buffer and of a
// whole file.

#include <zlib.h>

#include "ek/ek_crypt.h"
#include "ek/ek_stream_os.h"
#include "holder.h"

namespace {

constexpr int32_t kPieceSize = 16384;

// Deletes without closing: the file is closed before the holder deletes it.
using FileStream = ek::Holder<ek_stream, ek_stream_os_delete>;

}  // namespace

extern "C" {

uint32_t ek_crypt_crc32_update(uint32_t value, const void *data, int32_t size) {
    // zlib answers a null buffer with its start value 0, not with the value
    // given; there are no bytes to add either way.
    if (data == nullptr || size <= 0)
        return value;
    return static_cast<uint32_t>(
        crc32(value, static_cast<const Bytef *>(data), static_cast<uInt>(size)));
}

int32_t ek_file_get_crc(const char *path, uint32_t *crc) {
    if (crc == nullptr)
        return EK_PARAM_ERROR;
    *crc = 0;
    const FileStream file(ek_stream_os_create(nullptr));
    if (!file)
        return EK_MEM_ERROR;
    const int32_t opened = ek_stream_os_open(file.get(), path, EK_OPEN_MODE_READ);
    if (opened != EK_OK)
        return opened;

    unsigned char buffer[kPieceSize];
    uint32_t value = 0;
    int32_t result = EK_OK;
    for (;;) {
        const int32_t got = ek_stream_os_read(file.get(), buffer, kPieceSize);
        if (got < 0) {
            result = got;
            break;
        }
        if (got == 0)
            break;
        value = ek_crypt_crc32_update(value, buffer, got);
    }
    ek_stream_os_close(file.get());
    *crc = value;
    return result;
}

}  // extern "C"
