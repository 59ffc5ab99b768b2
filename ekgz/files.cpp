// The input and output files of a run.

#include "files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ek/ek_base.h"
#include "ek/ek_stream_os.h"
#include "messages.h"
#include "stream_access.h"

// Standard input is only detached from its stream, so deleting the stream leaves stdin open; a
// file this object opened is closed through its stream first.
Input::~Input() {
    if (stream_ != nullptr) {
        if (borrowed_)
            tool_adopt_file(stream_, nullptr);
        else
            (void)ek_stream_os_close(stream_);
        ek_stream_os_delete(&stream_);
    }
}

// Once the stream is created, any later failure still leaves stream_ set for the destructor to
// release; each failure returns its errno at once.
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
        // O_NONBLOCK only keeps the open itself from waiting. Clearing it makes later reads of a
        // FIFO or device wait for data instead of failing with EAGAIN. A failed F_GETFL leaves the
        // flag set.
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        file_ = fdopen(fd, "rb");
        // Nothing owns the descriptor when fdopen fails, so it is closed here, and errno is saved
        // first since close may change it.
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

// A file too short for two bytes is judged by its size. An empty one is not gzip. A one-byte file
// (pread returns 1), or a failed pread on a non-empty file, counts as gzip and is left to the
// reader to reject.
bool Input::looks_like_gzip() const {
    if (!is_regular())
        return true;
    unsigned char magic[2] = {};
    if (pread(fileno(file_), magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic))
        return info_.st_size == 0 ? false : true;
    return magic[0] == 0x1f && magic[1] == 0x8b;
}

// An output never finished is dropped here, so an early return leaves no pending file behind.
Output::~Output() {
    abandon();
}

int32_t Output::to_file(const std::string &target, FILE *source) {
    if (ek_stream_os_create(&stream_) == nullptr)
        return EK_MEM_ERROR;
    target_ = target;
    const int32_t rc = pending_.create(target_.c_str(), stream_, source);
    struct stat source_info {};
    struct stat output_info {};
    const int fd = rc == EK_OK ? fileno(tool_file_of(stream_)) : -1;
    // This runs only when the pending file was made, the source is regular and the two groups
    // differ. fchown with uid -1 changes only the group. If that is refused, the group bits are
    // cleared and the owner and other bits kept: mode 0640 becomes 0600.
    if (fd >= 0 && source != nullptr && fstat(fileno(source), &source_info) == 0 &&
        S_ISREG(source_info.st_mode) && fstat(fd, &output_info) == 0 &&
        output_info.st_gid != source_info.st_gid &&
        fchown(fd, static_cast<uid_t>(-1), source_info.st_gid) != 0) {
        // The file is the process's own: this cannot fail.
        (void)fchmod(fd, output_info.st_mode & static_cast<mode_t>(S_IRWXU | S_IRWXO));
    }
    return rc;
}

int32_t Output::to_stdout() {
    if (ek_stream_os_create(&stream_) == nullptr)
        return EK_MEM_ERROR;
    // Marked borrowed so that finish() and abandon() detach standard output instead of closing it.
    tool_adopt_file(stream_, stdout);
    borrowed_ = true;
    return EK_OK;
}

int32_t Output::to_nothing() {
    if (ek_stream_os_create(&stream_) == nullptr)
        return EK_MEM_ERROR;
    // pending_ stays inactive here, so finish() only closes the stream.
    return ek_stream_os_open(stream_, "/dev/null", EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
}

int32_t Output::finish(const struct stat *times) {
    if (stream_ == nullptr)
        return EK_OPEN_ERROR;
    // Standard output is detached and its stream deleted before the flush, so the flush alone
    // decides the result.
    if (borrowed_) {
        FILE *file = tool_file_of(stream_);
        tool_adopt_file(stream_, nullptr);
        ek_stream_os_delete(&stream_);
        return std::fflush(file) == 0 ? EK_OK : EK_WRITE_ERROR;
    }
    if (!pending_.active())
        return ek_stream_os_close(stream_);
    FILE *file = tool_file_of(stream_);
    // The order is: sync the data, set the times on the still open descriptor, close, then rename
    // into place only if every step succeeded. The first failure is kept, and the pending file is
    // discarded, leaving the old target as it was.
    int32_t result = PendingTarget::sync(file);
    if (result == EK_OK && times != nullptr) {
        // futimens takes the access time, then the modification time, both from the stat in
        // `times`.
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
    // Nothing to do when no to_* call created a stream.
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
    // CM 8 is deflate. Bytes 12 and 13 are the subfield id, and 14 and 15 its little-endian
    // length, which must be 2. A file shorter than 18 bytes, or one that cannot be opened, is not
    // BGZF.
    return got && header[0] == 0x1f && header[1] == 0x8b && header[2] == 8 &&
           (header[3] & kFlagExtra) != 0 && header[12] == 'B' && header[13] == 'C' &&
           header[14] == 2 && header[15] == 0;
}

bool ends_with(const std::string &text, const char *suffix) {
    const size_t length = std::strlen(suffix);
    // The text must be strictly longer than the suffix, so a name that is only ".gz" has no
    // suffix: ends_with(".gz", ".gz") is false.
    return text.size() > length && text.compare(text.size() - length, length, suffix) == 0;
}

namespace {

// gzip's suffixes, compared without case.
constexpr const char *kKnownSuffixes[] = {".gz", "-gz", ".z", "-z", "_z"};
// The suffixes that name a compressed tar archive.
constexpr const char *kTarSuffixes[] = {".tgz", ".taz"};

bool ends_with_any_case(const std::string &text, const std::string &suffix) {
    if (text.size() <= suffix.size())
        return false;
    const size_t from = text.size() - suffix.size();
    // Each character goes through unsigned char before tolower, which is undefined for negative
    // values other than EOF.
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[from + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

}  // namespace

std::string compressed_suffix(const std::string &file, const std::string &suffix) {
    // .tgz before .gz, which it ends with.
    for (const char *tar : kTarSuffixes) {
        // Suffixes from the two lists come back as the file spells them, so "A.TGZ" gives ".TGZ",
        // and callers cut the stem by its length. -S's suffix must match with exact case.
        if (ends_with_any_case(file, tar))
            return file.substr(file.size() - std::strlen(tar));
    }
    if (ends_with(file, suffix.c_str()))
        return suffix;
    for (const char *known : kKnownSuffixes) {
        if (ends_with_any_case(file, known))
            return file.substr(file.size() - std::strlen(known));
    }
    return "";
}

std::string decompressed_name(const std::string &file, const std::string &suffix) {
    const std::string found = compressed_suffix(file, suffix);
    if (found.empty())
        return "";
    const std::string stem = file.substr(0, file.size() - found.size());
    for (const char *tar : kTarSuffixes) {
        // "x.TGZ" finds ".TGZ", which strcasecmp matches to ".tgz", giving "x.tar"; "x.gz" gives
        // "x".
        if (strcasecmp(found.c_str(), tar) == 0)
            return stem + ".tar";
    }
    return stem;
}

StoredName stored_name(const std::string &path) {
    // ID1 ID2 CM FLG MTIME(4) XFL OS, then XLEN and the extra field under
    // FEXTRA, then the zero-ended name under FNAME.
    constexpr unsigned char kFlagExtra = 4;
    constexpr unsigned char kFlagName = 8;
    constexpr size_t kFixed = 10;
    StoredName stored;
    // There is room for the fixed header, XLEN, the largest extra field and 4096 bytes of name. A
    // longer name has no end within reach and is not taken.
    std::vector<unsigned char> header(kFixed + 2 + 65535 + 4096);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return stored;
    const ssize_t got = pread(fd, header.data(), header.size(), 0);
    (void)close(fd);
    if (got < static_cast<ssize_t>(kFixed) || header[0] != 0x1f || header[1] != 0x8b)
        return stored;
    const auto size = static_cast<size_t>(got);
    // MTIME is little-endian: bytes 01 00 00 00 give 1.
    stored.mtime = static_cast<int64_t>(header[4]) | static_cast<int64_t>(header[5]) << 8 |
                   static_cast<int64_t>(header[6]) << 16 | static_cast<int64_t>(header[7]) << 24;
    size_t at = kFixed;
    if ((header[3] & kFlagExtra) != 0) {
        if (at + 2 > size)
            return stored;
        // An extra field declared longer than the bytes read moves `at` past `size`, and the loop
        // below then finds no name.
        at += 2 + (static_cast<size_t>(header[at]) | static_cast<size_t>(header[at + 1]) << 8);
    }
    if ((header[3] & kFlagName) == 0)
        return stored;
    std::string name;
    while (at < size && header[at] != 0)
        name += static_cast<char>(header[at++]);
    // The mtime read above is still returned when the name is dropped.
    if (at >= size)
        return stored;  // no end within reach: no name taken
    // Only the last part: a stored name never places the output elsewhere.
    const size_t slash = name.rfind('/');
    // "dir/a.txt" keeps "a.txt". "a/.." keeps "..", which is refused, leaving no name.
    name = slash == std::string::npos ? name : name.substr(slash + 1);
    if (name != "." && name != "..")
        stored.name = name;
    return stored;
}

int refuse_special_source(const Options &options, const std::string &file,
                          const struct stat &info) {
    if (!S_ISREG(info.st_mode))
        return kExitOk;
    const bool special = (info.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0;
    // Only one bit is named: set-user-ID first, then set-group-ID, then sticky.
    const char *what = (info.st_mode & S_ISUID) != 0   ? "is set-user-ID"
                       : (info.st_mode & S_ISGID) != 0 ? "is set-group-ID"
                                                       : "has the sticky bit set";
    if (!options.force) {
        // Other links are reported before a special bit; st_nlink 3 gives "has 2 other links".
        if (info.st_nlink > 1) {
            return say_warning(file, "has " + std::to_string(info.st_nlink - 1) + " other link" +
                                         (info.st_nlink > 2 ? "s" : "") +
                                         " -- ignored (-f replaces it)");
        }
        if (special)
            return say_warning(file, std::string(what) + " -- ignored (-f replaces it)");
        return kExitOk;
    }
    // With -f, a source with other links passes without a word; only a special bit is still
    // reported.
    if (special)
        return say_warning(file, std::string(what) + "; the output does not carry that bit");
    return kExitOk;
}

void remove_stale_indexes(const std::string &gzip_path, const std::string &kept) {
    for (const char *suffix : {kIndexSuffix, kGziSuffix}) {
        const std::string index = gzip_path + suffix;
        struct stat info {};
        // lstat with S_ISREG keeps a link, or anything but a regular file, from being removed, and
        // `kept` is never removed.
        if (index != kept && lstat(index.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            (void)unlink(index.c_str());
    }
}

bool ends_with_zeros(const std::string &path, int64_t count) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // A count of 0 or below, or more than the file holds, answers false. Reading starts count
    // bytes before the end: size 1000 and count 24 read from byte 976.
    bool zeros = fstat(fd, &info) == 0 && count > 0 && count <= info.st_size;
    std::vector<char> buffer(64 * 1024);
    off_t at = zeros ? info.st_size - count : 0;
    while (zeros && at < info.st_size) {
        const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
        // A read error or an early end counts as not all zeros.
        if (got <= 0) {
            zeros = false;
            break;
        }
        for (ssize_t i = 0; i < got && zeros; ++i)
            zeros = buffer[static_cast<size_t>(i)] == 0;
        at += got;
    }
    (void)close(fd);
    return zeros;
}

std::vector<std::string> files_under(const std::string &directory) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    // A directory that cannot be opened leaves `error` set and the result empty. An error while
    // advancing ends the walk with what was found so far. Links to directories are not descended
    // into.
    fs::recursive_directory_iterator walk(directory, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // A dangling link is no directory: its own error never ends the walk.
        std::error_code entry_error;
        // is_directory follows links, so a link to a directory passes the first test and is kept
        // by is_symlink. A dangling link fails is_directory and is kept.
        if (!walk->is_directory(entry_error) || walk->is_symlink(entry_error))
            found.push_back(walk->path().string());
    }
    // Sorted so that the result does not depend on the order the directories list their entries.
    std::sort(found.begin(), found.end());
    return found;
}
