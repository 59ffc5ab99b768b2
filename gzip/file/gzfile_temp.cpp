// Temporary files beside a path and the index saved through one
// (gzfile_temp.h).

#include "gzfile_temp.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "ek/ek_gzfile.h"
#include "ek/ek_os.h"
#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_os.h"
#include "record.h"

namespace ek::gzfile {

namespace {

// ".XXXXXXXX": a dot and 32 random bits in hex.
constexpr size_t kTempSuffixLength = 9;
// A name that already exists is retried with fresh random bits, up to this many times; any other
// failure stops at once.
constexpr int kTempAttempts = 16;

// strerror_r is the XSI one (int) or the GNU one (char *) depending on the
// C library's feature macros; both overloads give the text.
[[maybe_unused]] const char *errno_text(int result, const char *buffer) {
    // The XSI form returns 0 and leaves the text in the buffer; on any other result a constant is
    // given instead.
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char *errno_text(const char *result, const char *) {
    return result;
}

}  // namespace

const char *describe_errno(int error, char *buffer, size_t size) {
    // Emptied first so the buffer holds a string whichever strerror_r form is used.
    buffer[0] = '\0';
    return errno_text(strerror_r(error, buffer, size), buffer);
}

// The caller must keep strlen(tail) <= tail_room; e.g. head "a.gz", tail "", room 9 allocates 14
// bytes, leaving room for the suffix.
char *joined(const char *head, const char *tail, size_t tail_room) {
    const size_t head_length = std::strlen(head);
    auto *text = static_cast<char *>(std::malloc(head_length + tail_room + 1));
    if (text != nullptr) {
        std::memcpy(text, head, head_length);
        std::memcpy(text + head_length, tail, std::strlen(tail) + 1);
    }
    return text;
}

char *make_temporary(const char *path) {
    char *name = joined(path, "", kTempSuffixLength);
    if (name == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    const size_t at = std::strlen(path);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        uint32_t bits = 0;
        if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
            break;
        (void)std::snprintf(name + at, kTempSuffixLength + 1, ".%08" PRIx32, bits);
        // O_EXCL fails with EEXIST if the name exists, so a returned name is always a file this
        // call created; it is closed because callers reopen it by name.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            (void)::close(fd);
            return name;
        }
        if (errno != EEXIST)
            break;
    }
    // errno is saved around free so callers (save_index) can still tell ENOMEM from other
    // failures.
    const int error = errno;
    std::free(name);
    errno = error;
    return nullptr;
}

int32_t sync_file(ek_stream *stream) {
    FILE *handle = ek::stream_record<ek_stream_os>(stream)->handle;
    // fflush moves stdio's buffer to the kernel and fsync moves it to disk; a stream with no
    // handle counts as a write failure.
    if (handle == nullptr || std::fflush(handle) != 0 || fsync(fileno(handle)) != 0)
        return EK_WRITE_ERROR;
    return EK_OK;
}

// The first failure wins: the sync is skipped when status already failed, and close's result
// counts only if nothing failed before.
int32_t close_synced(ek_stream *&stream, int32_t status) {
    if (stream == nullptr)
        return status;
    if (ek_stream_os_is_open(stream) == EK_OK) {
        if (status == EK_OK)
            status = sync_file(stream);
        const int32_t closed = ek_stream_os_close(stream);
        if (status == EK_OK)
            status = closed;
    }
    ek_stream_os_delete(&stream);
    return status;
}

void remove_temporary(char *&name) {
    if (name != nullptr) {
        (void)unlink(name);
        std::free(name);
        // Reset so a second call does nothing.
        name = nullptr;
    }
}

// The index is written, synced and closed before the rename, so index_path is only ever replaced
// by a complete file.
int32_t save_index(ek_stream *gz, const char *index_path) {
    char *temp = make_temporary(index_path);
    if (temp == nullptr)
        return errno == ENOMEM ? EK_MEM_ERROR : EK_OPEN_ERROR;
    ek_stream *target = ek_stream_os_create(nullptr);
    int32_t status = target != nullptr ? EK_OK : EK_MEM_ERROR;
    if (status == EK_OK)
        status = ek_stream_os_open(target, temp, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (status == EK_OK)
        status = ek_stream_gzindex_export(gz, target, EK_GZINDEX_FORMAT_EK);
    if (status == EK_OK)
        status = sync_file(target);
    // The stream is closed even after a failure, so it is released before the temporary file is
    // unlinked.
    if (target != nullptr && ek_stream_os_is_open(target) == EK_OK) {
        const int32_t closed = ek_stream_os_close(target);
        if (status == EK_OK)
            status = closed;
    }
    ek_stream_os_delete(&target);
    if (status == EK_OK && ek_os_rename(temp, index_path) == EK_OK) {
        std::free(temp);
        return EK_OK;
    }
    remove_temporary(temp);
    // A failed rename has no status of its own and is reported as EK_WRITE_ERROR.
    return status != EK_OK ? status : EK_WRITE_ERROR;
}

}  // namespace ek::gzfile
