// The subcommands over a gzip file's index: `index` builds and saves it,
// `cat` writes an uncompressed byte range through it, `info` tells what it
// holds. Each takes the index beside the file when it fits, and builds one
// (saved under --index) when there is none.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ek/ek_base.h"
#include "ek/ek_stream_gzindex.h"
#include "ekgz.h"
#include "engines.h"
#include "files.h"
#include "indexed_file.h"
#include "messages.h"

namespace {

// A range up to this long is read on the caller's thread: workers would
// decode spans ahead that the range never reaches.
constexpr int64_t kThreadedRange = 16LL * 1024 * 1024;

// Bytes per read of a range.
constexpr int32_t kChunk = 1024 * 1024;

// Takes the index beside `file` (or -I's), or, when `complete` asks for
// one, builds it, saving it under --index. Its exit class; `file` must be
// open. `how` says where the index came from.
int prepare_index(const Options &options, IndexedFile &indexed, const std::string &file,
                  bool complete, const char **how) {
    int result = kExitOk;
    const std::string index_path = index_to_read(options, file);
    if (!index_path.empty() && indexed.import_beside(index_path, result)) {
        if (indexed.property(EK_STREAM_PROP_INDEX_UNCHECKED) <= 0) {
            *how = "imported";
            return result;
        }
        // A range read from inside a member through spans without CRCs could
        // not be checked: the index is checked once, and kept checked beside
        // the file (never over another file the user named).
        if (indexed.verify(options.progress, result)) {
            const std::string beside = index_beside(file);
            struct stat st {};
            *how = "imported and checked";
            if ((index_path == beside || ::stat(beside.c_str(), &st) != 0) &&
                indexed.save(beside, IndexFormat::ek) == EK_OK)
                *how = "imported, checked and saved";
            return result;
        }
    }
    if (!complete && !options.index) {
        *how = "none";
        return result;
    }
    const int32_t rc = indexed.build(options.progress);
    if (rc != EK_OK)
        return say_error(file, read_failure_text(indexed.failure(rc)));
    *how = "built, not saved";
    if (options.index) {
        const std::string saved = index_to_write(options, file);
        const int32_t written = indexed.save(saved, IndexFormat::ek);
        if (written != EK_OK)
            return worse_exit(result, say_error(saved, status_text(written)));
        *how = "built and saved";
    }
    return result;
}

// Writes up to `left` bytes of `reader` to standard output (-1: all there
// are). Sets `ended` when the data ended first. An exit class.
int copy_out(ek_stream *reader, int64_t left, bool &ended, const std::string &file,
             const std::function<ReadFailure(int32_t)> &failure) {
    std::vector<char> buffer(kChunk);
    ended = false;
    while (left != 0) {
        const auto want =
            static_cast<int32_t>(left >= 0 && left < kChunk ? left : static_cast<int64_t>(kChunk));
        const int32_t got = ek_stream_read(reader, buffer.data(), want);
        if (got < 0)
            return say_error(file, read_failure_text(failure(got)));
        if (got == 0) {
            ended = true;
            break;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), stdout) !=
            static_cast<size_t>(got))
            return say_error("stdout", "write failed (" + system_text(errno) + ")");
        if (left > 0)
            left -= got;
    }
    if (std::fflush(stdout) != 0)
        return say_error("stdout", "write failed (" + system_text(errno) + ")");
    return kExitOk;
}

// Standard input copied to a temporary file, removed with the object.
class TemporaryCopy {
  public:
    TemporaryCopy() = default;
    TemporaryCopy(const TemporaryCopy &) = delete;
    TemporaryCopy &operator=(const TemporaryCopy &) = delete;
    ~TemporaryCopy() {
        if (!path_.empty())
            (void)unlink(path_.c_str());
    }
    // Copies standard input whole. Reports its failure; an exit class.
    int of_stdin() {
        const char *directory = std::getenv("TMPDIR");
        std::string name =
            std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
            "/ekgz-stdin-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0)
            return say_error(name, "cannot create (" + system_text(errno) + ")");
        path_ = name;
        std::vector<char> buffer(kChunk);
        for (;;) {
            const size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
            if (got == 0)
                break;
            if (write(fd, buffer.data(), got) != static_cast<ssize_t>(got)) {
                const int error = errno;
                (void)close(fd);
                return say_error(path_, "write failed (" + system_text(error) + ")");
            }
        }
        const bool failed = std::ferror(stdin) != 0;
        (void)close(fd);
        if (failed)
            return say_error("stdin", "read failed (" + system_text(errno) + ")");
        return kExitOk;
    }
    [[nodiscard]] const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// The warning of a range that ends past the data's `size` bytes.
int range_past_end(const std::string &file, int64_t size) {
    return say_warning(
        file, "the range ends past the end of the data (" + std::to_string(size) + " bytes)");
}

// cat of standard input: decoded front to back, the bytes before the range
// dropped, and no further than the range's end.
int cat_stream(const Options &options) {
    Input input;
    if (const int error = input.open("-"); error != 0)
        return say_error("stdin", system_text(error));
    ek_stream *reader = open_sequential_reader(input.stream(), false);
    if (reader == nullptr)
        return say_error("stdin", status_text(EK_MEM_ERROR));
    const auto failure = [reader](int32_t status) { return sequential_failure(reader, status); };
    std::vector<char> buffer(kChunk);
    int64_t skip = options.offset;
    int64_t done = 0;
    int result = kExitOk;
    while (skip > 0 && result == kExitOk) {
        const int32_t got = ek_stream_read(reader, buffer.data(),
                                           static_cast<int32_t>(skip < kChunk ? skip : kChunk));
        if (got < 0) {
            result = say_error("stdin", read_failure_text(failure(got)));
        } else if (got == 0) {
            result = say_error("stdin", "offset " + std::to_string(options.offset) +
                                            " is past the end of the data (" +
                                            std::to_string(done) + " bytes)");
        }
        skip -= got > 0 ? got : 0;
        done += got > 0 ? got : 0;
    }
    bool ended = false;
    if (result == kExitOk)
        result = copy_out(reader, options.length, ended, "stdin", failure);
    if (result == kExitOk && ended && options.length >= 0) {
        int64_t out = 0;
        (void)ek_stream_get_prop_int64(reader, EK_STREAM_PROP_TOTAL_OUT, &out);
        result = range_past_end("stdin", out);
    }
    delete_sequential_reader(&reader);
    return result;
}

}  // namespace

int index_file(const Options &options, const std::string &file) {
    std::string index_path = options.output;
    if (file == "-" && index_path.empty())
        return say_error("stdin", "no file name to put the index beside; -o INDEX names one");
    if (index_path.empty())
        index_path = file + (options.format == IndexFormat::ek ? kIndexSuffix : kIndexedGzipSuffix);
    if (path_exists(index_path) && !options.force)
        return say_warning(index_path, "already exists; not overwritten");
    // Standard input is kept in a temporary file: the index is built by a
    // reader that seeks and reads the file's fingerprint.
    TemporaryCopy copy;
    if (file == "-") {
        const int copied = copy.of_stdin();
        if (copied != kExitOk)
            return copied;
    }
    IndexedFile indexed;
    const int opened = indexed.open(file == "-" ? copy.path() : file, 1, options.spacing);
    if (opened != kExitOk)
        return opened;
    int32_t rc = indexed.build(options.progress);
    if (rc != EK_OK)
        return say_error(file, read_failure_text(indexed.failure(rc)));
    rc = indexed.save(index_path, options.format);
    if (rc != EK_OK)
        return say_error(index_path, status_text(rc));
    if (options.verbosity > 1) {
        std::fprintf(stderr, "ekgz: %s: index of %lld points written to %s\n", file.c_str(),
                     static_cast<long long>(indexed.property(EK_STREAM_PROP_INDEX_POINTS)),
                     index_path.c_str());
    }
    return kExitOk;
}

int cat_file(const Options &options, const std::string &file) {
    if (file == "-")
        return cat_stream(options);
    // Without an index, one thread decodes from the start to the range's
    // end and no further; with one, a long range is read on every thread.
    const bool short_range = options.length >= 0 && options.length <= kThreadedRange;
    const bool may_import = !index_to_read(options, file).empty();
    IndexedFile indexed;
    const int opened = indexed.open(
        file, short_range || !may_import ? 1 : usable_threads(options.threads), options.spacing);
    if (opened != kExitOk)
        return opened;
    const char *how = "";
    int result = prepare_index(options, indexed, file, false, &how);
    if (result == kExitError)
        return result;
    int64_t size = indexed.property(EK_STREAM_PROP_UNCOMPRESSED_SIZE);
    int32_t rc = size >= 0 && options.offset >= size
                     ? EK_SEEK_ERROR
                     : ek_stream_gzindex_seek(indexed.reader(), options.offset, EK_SEEK_SET);
    if (rc == EK_SEEK_ERROR) {
        size = indexed.property(EK_STREAM_PROP_UNCOMPRESSED_SIZE);
        return say_error(file, "offset " + std::to_string(options.offset) +
                                   " is past the end of the data (" +
                                   (size >= 0 ? std::to_string(size) + " bytes)" : "end)"));
    }
    if (rc != EK_OK)
        return say_error(file, read_failure_text(indexed.failure(rc)));
    // A length past the end is cut there: compared by subtraction, so that
    // no offset plus length overflows.
    int64_t left = options.length;
    if (size >= 0 && (left < 0 || left > size - options.offset)) {
        if (left >= 0)
            result = worse_exit(result, range_past_end(file, size));
        left = size - options.offset;
    }
    bool ended = false;
    const int copied = copy_out(indexed.reader(), left, ended, file,
                                [&indexed](int32_t status) { return indexed.failure(status); });
    if (copied != kExitOk)
        return copied;
    if (ended && left > 0) {
        if (size >= 0)
            return say_error(file, "unexpected end of file");
        result = worse_exit(result, range_past_end(file, ek_stream_gzindex_tell(indexed.reader())));
    }
    return result;
}

int info_file(const Options &options, const std::string &file) {
    IndexedFile indexed;
    const int opened = indexed.open(file, 1, options.spacing);
    if (opened != kExitOk)
        return opened;
    const char *how = "";
    const int result = prepare_index(options, indexed, file, true, &how);
    if (result == kExitError)
        return result;
    const auto show = [](const char *what, long long value) {
        std::printf("%-18s %lld\n", what, value);
    };
    std::printf("%-18s %s\n", "file:", file.c_str());
    const std::string index_path = index_to_read(options, file);
    std::printf("%-18s %s (%s)\n",
                "index:", (index_path.empty() ? index_to_write(options, file) : index_path).c_str(),
                how);
    show("compressed size:", static_cast<long long>(indexed.input().info().st_size));
    show("uncompressed size:", indexed.property(EK_STREAM_PROP_UNCOMPRESSED_SIZE));
    show("points:", indexed.property(EK_STREAM_PROP_INDEX_POINTS));
    show("spacing:", indexed.property(EK_STREAM_PROP_INDEX_SPACING));
    return result;
}
