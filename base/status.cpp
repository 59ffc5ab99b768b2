// Status codes in words, in one table: ek_status_string.

#include "ek/ek_base.h"

namespace {

struct StatusText {
    int32_t status;
    const char *text;
};

// One row per code of include/ek/ek_base.h, plus the compression library's
// stream-state error, which the deflate stream passes through unnamed.
constexpr StatusText kStatusTexts[] = {
    {EK_OK, "success"},
    {EK_STREAM_ERROR, "stream error"},
    {-2, "compression library state error"},
    {EK_DATA_ERROR, "invalid or corrupt data"},
    {EK_MEM_ERROR, "out of memory"},
    {EK_BUF_ERROR, "buffer too small or input ended early"},
    {EK_END_OF_STREAM, "end of stream"},
    {EK_PARAM_ERROR, "invalid argument"},
    {EK_SYSTEM_ERROR, "operating-system call failed"},
    {EK_CRYPT_ERROR, "random generator failed"},
    {EK_EXIST_ERROR, "does not exist or does not match"},
    {EK_SUPPORT_ERROR, "not supported"},
    {EK_HASH_ERROR, "digest or cipher set-up failed"},
    {EK_OPEN_ERROR, "stream could not be opened or is not open"},
    {EK_CLOSE_ERROR, "stream could not be closed cleanly"},
    {EK_SEEK_ERROR, "seek failed or not possible"},
    {EK_TELL_ERROR, "position unknown"},
    {EK_READ_ERROR, "read failed"},
    {EK_WRITE_ERROR, "write failed"},
    {EK_SIGN_ERROR, "signing or verification failed"},
};

}  // namespace

const char *ek_status_string(int32_t status) {
    for (const StatusText &row : kStatusTexts) {
        if (row.status == status)
            return row.text;
    }
    return "unknown status";
}
