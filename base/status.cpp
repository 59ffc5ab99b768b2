// Status codes in words, in one table: ek_status_string.

#include "ek/ek_base.h"

namespace {

struct StatusText {
    int32_t status;
    const char *text;
};

// One row per code of include/ek/ek_base.h, plus the compression library's
// stream-state error, which the deflate stream passes through unnamed. Each
// text says what happened in the terms of the person running the program,
// not the name of the code: it ends up in their error messages.
constexpr StatusText kStatusTexts[] = {
    {EK_OK, "success"},
    {EK_STREAM_ERROR,
     "the stream is not open or cannot do this, or copying between streams failed"},
    {-2, "the compression library was used in a wrong state (an internal fault)"},
    {EK_DATA_ERROR, "invalid or corrupt compressed data, or a checksum mismatch"},
    {EK_MEM_ERROR, "out of memory"},
    {EK_BUF_ERROR, "the compressed data ends too early (truncated file), or a buffer is too small"},
    {EK_END_OF_STREAM, "the data ended before the value that was to be read"},
    {EK_PARAM_ERROR, "an argument is missing or out of range, or the stream cannot do this"},
    {EK_SYSTEM_ERROR,
     "the operating system refused the operation, or it cannot work on the path given"},
    {EK_CRYPT_ERROR, "the random number generator failed"},
    {EK_EXIST_ERROR, "not found, or it does not match (file, pattern, index or property)"},
    {EK_SUPPORT_ERROR, "option not supported"},
    {EK_HASH_ERROR, "a digest, HMAC or cipher could not be set up"},
    {EK_OPEN_ERROR, "the stream could not be opened, or is not open"},
    {EK_CLOSE_ERROR, "the stream could not be closed cleanly (data may be missing)"},
    {EK_SEEK_ERROR, "the position could not be reached, or the stream cannot seek"},
    {EK_TELL_ERROR, "the position is unknown, or the stream cannot tell it"},
    {EK_READ_ERROR, "reading failed"},
    {EK_WRITE_ERROR, "writing failed or wrote less than asked (disk full?)"},
    {EK_SIGN_ERROR, "the signature could not be made, or does not verify"},
    {EK_CANCEL_ERROR, "cancelled by the caller's progress callback"},
};

}  // namespace

const char *ek_status_string(int32_t status) {
    for (const StatusText &row : kStatusTexts) {
        if (row.status == status)
            return row.text;
    }
    return "unknown status";
}
