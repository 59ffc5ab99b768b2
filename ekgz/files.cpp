// The input and output files of a run.

#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ek/ek_base.h"
#include "ek/ek_stream_os.h"
#include "stream_access.h"

Input::~Input() {
    if (stream_ != nullptr) {
        if (borrowed_)
            tool_adopt_file(stream_, nullptr);
        else
            (void)ek_stream_os_close(stream_);
        ek_stream_os_delete(&stream_);
    }
}

int Input::open(const std::string &path) {
    if (ek_stream_os_create(&stream_) == nullptr)
        return ENOMEM;
    if (path == "-") {
        file_ = stdin;
        borrowed_ = true;
    } else {
        // Opened without following a last link to a FIFO or a device that
        // would block: the program reads regular files.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        file_ = fdopen(fd, "rb");
        if (file_ == nullptr) {
            const int error = errno;
            (void)close(fd);
            return error;
        }
    }
    tool_adopt_file(stream_, file_);
    if (fstat(fileno(file_), &info_) != 0)
        return errno;
    return 0;
}

bool Input::looks_like_gzip() const {
    if (!is_regular())
        return true;
    unsigned char magic[2] = {};
    if (pread(fileno(file_), magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic))
        return info_.st_size == 0 ? false : true;
    return magic[0] == 0x1f && magic[1] == 0x8b;
}

Output::~Output() {
    abandon();
}

int32_t Output::to_file(const std::string &target, FILE *source) {
    if (ek_stream_os_create(&stream_) == nullptr)
        return EK_MEM_ERROR;
    target_ = target;
    return pending_.create(target_.c_str(), stream_, source);
}

int32_t Output::to_stdout() {
    if (ek_stream_os_create(&stream_) == nullptr)
        return EK_MEM_ERROR;
    tool_adopt_file(stream_, stdout);
    borrowed_ = true;
    return EK_OK;
}

int32_t Output::to_nothing() {
    if (ek_stream_os_create(&stream_) == nullptr)
        return EK_MEM_ERROR;
    return ek_stream_os_open(stream_, "/dev/null", EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
}

int32_t Output::finish(const struct stat *times) {
    if (stream_ == nullptr)
        return EK_OPEN_ERROR;
    if (borrowed_) {
        FILE *file = tool_file_of(stream_);
        tool_adopt_file(stream_, nullptr);
        ek_stream_os_delete(&stream_);
        return std::fflush(file) == 0 ? EK_OK : EK_WRITE_ERROR;
    }
    if (!pending_.active())
        return ek_stream_os_close(stream_);
    FILE *file = tool_file_of(stream_);
    int32_t result = PendingTarget::sync(file);
    if (result == EK_OK && times != nullptr) {
        const struct timespec stamps[2] = {times->st_atim, times->st_mtim};
        (void)futimens(fileno(file), stamps);
    }
    const int32_t closed = ek_stream_os_close(stream_);
    if (result == EK_OK)
        result = closed;
    if (result == EK_OK)
        result = pending_.commit();
    else
        pending_.discard();
    return result;
}

void Output::abandon() {
    if (stream_ == nullptr)
        return;
    if (borrowed_) {
        tool_adopt_file(stream_, nullptr);
    } else {
        (void)ek_stream_os_close(stream_);
        pending_.discard();
    }
    ek_stream_os_delete(&stream_);
}

bool path_exists(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool starts_with_bgzf(const std::string &path) {
    // ID1 ID2 CM FLG MTIME(4) XFL OS XLEN(2), then the subfield: 'B' 'C',
    // its length 2, and the member's size less one.
    constexpr size_t kHeader = 18;
    constexpr unsigned char kFlagExtra = 4;
    unsigned char header[kHeader] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool got = pread(fd, header, kHeader, 0) == static_cast<ssize_t>(kHeader);
    (void)close(fd);
    return got && header[0] == 0x1f && header[1] == 0x8b && header[2] == 8 &&
           (header[3] & kFlagExtra) != 0 && header[12] == 'B' && header[13] == 'C' &&
           header[14] == 2 && header[15] == 0;
}

bool ends_with(const std::string &text, const char *suffix) {
    const size_t length = std::strlen(suffix);
    return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}
