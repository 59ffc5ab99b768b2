// The file stream: one file through the C library's buffered files.

#include <sys/types.h>

#include <cerrno>
#include <cstdio>

#include "ek/ek_stream_os.h"
#include "record.h"

// Positions beyond 4 GiB need a 64-bit off_t for ftello and fseeko.
static_assert(sizeof(off_t) == sizeof(int64_t), "off_t must be 64 bits");
// Seek hands the caller's origin to fseeko as it is.
static_assert(EK_SEEK_SET == SEEK_SET && EK_SEEK_CUR == SEEK_CUR && EK_SEEK_END == SEEK_END,
              "the seek origins must be the C library's");

namespace {

// Recovers the file-stream record, which holds the C library handle and the saved error, from the
// generic stream it was created as.
ek_stream_os *as_os(ek_stream *stream) {
    return ek::stream_record<ek_stream_os>(stream);
}

// The C library mode string for a set of open-mode flags, or null when the
// flags select none.
const char *mode_string(int32_t mode) {
    // Read without write opens read-only, whatever else is set: READ|CREATE gives "rb". Append is
    // tested before create, so APPEND|CREATE gives "r+b". A read-write set with neither append nor
    // create selects no mode.
    if ((mode & EK_OPEN_MODE_READ) != 0 && (mode & EK_OPEN_MODE_WRITE) == 0)
        return "rb";
    if ((mode & EK_OPEN_MODE_APPEND) != 0)
        return "r+b";
    if ((mode & EK_OPEN_MODE_CREATE) != 0)
        return "wb";
    return nullptr;
}

}  // namespace

extern "C" {

// Entries follow the field order of ek_stream_vtbl. The two null slots are the int64 property
// getter and setter, which the raw stream fills and this stream does without.
const ek_stream_vtbl ek_stream_os_vtbl = {
    ek_stream_os_open,
    ek_stream_os_is_open,
    ek_stream_os_read,
    ek_stream_os_write,
    ek_stream_os_tell,
    ek_stream_os_seek,
    ek_stream_os_close,
    ek_stream_os_error,
    ek_stream_os_create,
    ek_stream_os_delete,
    nullptr,
    nullptr,
};

int32_t ek_stream_os_open(ek_stream *stream, const char *path, int32_t mode) {
    if (stream == nullptr || path == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_os *os = as_os(stream);
    if (os->handle != nullptr)
        return EK_OPEN_ERROR;  // the open file would be lost
    const char *how = mode_string(mode);
    if (how == nullptr)
        return EK_OPEN_ERROR;
    os->handle = std::fopen(path, how);
    if (os->handle == nullptr) {
        // Errno is saved at once because later library calls may overwrite it; ek_stream_os_error
        // reports the saved value.
        os->error = errno;
        return EK_OPEN_ERROR;
    }
    // Append opens with "r+b" and then seeks to the end, so writes land after the existing bytes.
    // The seek's status becomes open's result.
    if ((mode & EK_OPEN_MODE_APPEND) != 0)
        return ek_stream_os_seek(stream, 0, EK_SEEK_END);
    return EK_OK;
}

int32_t ek_stream_os_is_open(ek_stream *stream) {
    return stream != nullptr && as_os(stream)->handle != nullptr ? EK_OK : EK_OPEN_ERROR;
}

int32_t ek_stream_os_read(ek_stream *stream, void *buffer, int32_t size) {
    // A null buffer is accepted only with size 0, which fread completes with 0 without touching
    // the buffer.
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    if (ek_stream_os_is_open(stream) != EK_OK)
        return EK_OPEN_ERROR;
    ek_stream_os *os = as_os(stream);
    const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), os->handle);
    // A short count with the error flag clear is the end of the file and is returned as it is.
    // Asking for 100 bytes with 40 left returns 40, and the next read returns 0. Only ferror turns
    // a short count into EK_READ_ERROR.
    if (n < static_cast<size_t>(size) && std::ferror(os->handle) != 0) {
        os->error = errno;
        return EK_READ_ERROR;
    }
    return static_cast<int32_t>(n);
}

int32_t ek_stream_os_write(ek_stream *stream, const void *buffer, int32_t size) {
    if (stream == nullptr || size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    if (ek_stream_os_is_open(stream) != EK_OK)
        return EK_OPEN_ERROR;
    ek_stream_os *os = as_os(stream);
    const size_t n = std::fwrite(buffer, 1, static_cast<size_t>(size), os->handle);
    // As in read, a short count is an error only when ferror is set; otherwise the count of bytes
    // taken is returned.
    if (n < static_cast<size_t>(size) && std::ferror(os->handle) != 0) {
        os->error = errno;
        return EK_WRITE_ERROR;
    }
    return static_cast<int32_t>(n);
}

int64_t ek_stream_os_tell(ek_stream *stream) {
    if (ek_stream_os_is_open(stream) != EK_OK)
        return EK_TELL_ERROR;
    ek_stream_os *os = as_os(stream);
    // ftello reports failure as -1; any other value is the byte offset from the start of the file.
    const off_t position = ftello(os->handle);
    if (position == -1) {
        os->error = errno;
        return EK_TELL_ERROR;
    }
    return static_cast<int64_t>(position);
}

int32_t ek_stream_os_seek(ek_stream *stream, int64_t offset, int32_t origin) {
    // The unsigned cast turns a negative origin into a huge value, so this one comparison rejects
    // it along with anything past EK_SEEK_END.
    if (static_cast<uint32_t>(origin) > EK_SEEK_END)
        return EK_SEEK_ERROR;
    if (ek_stream_os_is_open(stream) != EK_OK)
        return EK_SEEK_ERROR;
    ek_stream_os *os = as_os(stream);
    if (fseeko(os->handle, static_cast<off_t>(offset), origin) != 0) {
        os->error = errno;
        return EK_SEEK_ERROR;
    }
    return EK_OK;
}

int32_t ek_stream_os_close(ek_stream *stream) {
    if (stream == nullptr)
        return EK_PARAM_ERROR;
    ek_stream_os *os = as_os(stream);
    if (os->handle == nullptr)
        return EK_OK;
    const int result = std::fclose(os->handle);
    // Cleared even when fclose fails: fclose disassociates the file whatever its result, so the
    // old handle must not be used or closed again.
    os->handle = nullptr;
    if (result != 0) {
        os->error = errno;
        return EK_CLOSE_ERROR;
    }
    return EK_OK;
}

int32_t ek_stream_os_error(ek_stream *stream) {
    // Returns the errno of the latest failure. Nothing here resets it, so it can outlive the
    // failure that set it.
    return stream != nullptr ? as_os(stream)->error : EK_PARAM_ERROR;
}

ek_stream *ek_stream_os_create(ek_stream **handle) {
    return ek::create_stream<ek_stream_os>(handle, &ek_stream_os_vtbl);
}

// Frees the record only: a file left open stays open.
void ek_stream_os_delete(ek_stream **handle) {
    ek::delete_record<ek_stream_os>(handle);
}

const ek_stream_vtbl *ek_stream_os_get_interface(void) {
    return &ek_stream_os_vtbl;
}

}  // extern "C"
