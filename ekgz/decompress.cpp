// Decompressing (or testing) one file by the fastest path there is: through
// the index beside it on every thread; else front to back on one thread,
// through the seekable reader when -i asks for the index it builds.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "ek/ek_base.h"
#include "ek/ek_stream_gzindex.h"
#include "ekgz.h"
#include "engines.h"
#include "files.h"
#include "indexed_file.h"
#include "messages.h"
#include "progress.h"

namespace {

// Bytes asked of a reader per read.
constexpr int32_t kChunk = 1024 * 1024;

// A file without an index is read on several threads from this compressed
// size (four of the seekable reader's 4 MiB ranges: on less, starting the
// threads and finding the ranges' blocks costs about what they save) and
// this many free threads. One long member in ranges takes about 1.1 times
// the CPU of zlib's one-thread read, but 2.2 times that of ISA-L's (its
// ranges' starts are decoded by the library's own decoder, with the window
// unknown): measured on 256 MiB of text and binaries, gzip -6 and pigz -6.
constexpr off_t kThreadedFirstRead = off_t{16} << 20;
#ifdef EKGZ_HAVE_ISAL
constexpr int32_t kThreadedFirstReadThreads = 3;
#else
constexpr int32_t kThreadedFirstReadThreads = 2;
#endif

// The reader the run uses, and how to tell what a failure of it means.
struct Reading {
    ek_stream *sequential = nullptr;  // the one-thread reader, or null
    IndexedFile indexed;              // used when sequential is null
    ~Reading() { delete_sequential_reader(&sequential); }
    [[nodiscard]] ek_stream *reader() const {
        return sequential != nullptr ? sequential : indexed.reader();
    }
    [[nodiscard]] ReadFailure failure(int32_t status) const {
        return sequential != nullptr ? sequential_failure(sequential, status)
                                     : indexed.failure(status);
    }
};

// Reads everything from `reading` into `output`, showing progress as the
// share of the input's `input_size` bytes taken (-1: as the share of the
// progress's total). A library status; a read failure is described in
// `failure`. `done` counts the bytes written.
int32_t drain(Reading &reading, ek_stream *output, int64_t input_size, Progress &progress,
              ReadFailure &failure, int64_t &done) {
    std::vector<char> buffer(kChunk);
    done = 0;
    for (;;) {
        const int32_t got = ek_stream_read(reading.reader(), buffer.data(), kChunk);
        if (got < 0) {
            failure = reading.failure(got);
            return got;
        }
        if (got == 0)
            return EK_OK;
        if (ek_stream_write(output, buffer.data(), got) != got)
            return EK_WRITE_ERROR;
        done += got;
        // The share of the input taken, where the reader counts it.
        int64_t taken = 0;
        double fraction = -1;
        if (input_size > 0 &&
            ek_stream_get_prop_int64(reading.reader(), EK_STREAM_PROP_TOTAL_IN, &taken) == EK_OK)
            fraction = static_cast<double>(taken) / static_cast<double>(input_size);
        progress.update(done, fraction > 1 ? 1 : fraction);
    }
}

// Refuses what cannot be decompressed before anything is opened; its exit
// class (a warning with -f about a set-id source goes on: `goes_on`).
int refuse_source(const Options &options, const std::string &file, const std::string &target,
                  bool &goes_on) {
    goes_on = false;
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0)
        return say_error(file, system_text(errno));
    if (S_ISDIR(info.st_mode))
        return say_warning(file, "is a directory -- ignored");
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode) && !options.force)
        return say_warning(file, "is not a regular file -- ignored");
    const bool writes_file = options.mode == Mode::decompress && !options.to_stdout;
    if (!writes_file)
        return kExitOk;
    // Decompressing a link in place would remove the link and leave what
    // it names, as gzip will not.
    if (S_ISLNK(info.st_mode) && !options.force)
        return say_error(file, "is a symbolic link -- ignored (-f follows it)");
    const int special = refuse_special_source(options, file, info);
    if (special != kExitOk && !options.force)
        return special;
    if (target.empty())
        return say_warning(file, "unknown suffix -- ignored");
    if (path_exists(target) && !options.force)
        return say_warning(target, "already exists; not overwritten");
    goes_on = special != kExitOk;
    return special;
}

}  // namespace

int decompress_file(const Options &options, const std::string &file) {
    const bool from_stdin = file == "-";
    const bool testing = options.mode == Mode::test;
    const bool to_stdout = !testing && (options.to_stdout || from_stdin);
    const std::string shown = from_stdin ? "stdin" : file;
    std::string target = from_stdin ? "" : decompressed_name(file, options.suffix);
    // -N: the name and time the header stores, the name beside the file.
    StoredName stored;
    if (options.restore_name && !from_stdin) {
        stored = stored_name(file);
        if (!stored.name.empty()) {
            const size_t slash = file.rfind('/');
            target = (slash == std::string::npos ? "" : file.substr(0, slash + 1)) + stored.name;
        }
    }
    if (from_stdin && isatty(STDIN_FILENO) == 1 && !options.force) {
        return say_error("",
                         "compressed data not read from a terminal. "
                         "Use -f to force decompression.");
    }
    int result = kExitOk;
    if (!from_stdin) {
        bool goes_on = false;
        result = refuse_source(options, file, target, goes_on);
        if (result != kExitOk && !goes_on)
            return result;
    }

    // Standard input and pipes are read front to back; a regular file by
    // its index on every thread when the index beside it (or -I's) fits,
    // else on one thread, building the index when -i asks to keep it (never
    // under -t, which writes no file, nor for a file that is removed).
    Reading reading;
    Input streamed_input;
    const Input *input = &streamed_input;
    const std::string index_path = index_to_read(options, file);
    const bool keeps_source = options.keep || to_stdout;
    bool write_index = false;
    bool threaded = false;  // read on every thread without an index
    bool parallel = false;  // two threads or more to read with
    struct stat info {};
    const bool streamed = from_stdin || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode);
    if (streamed) {
        if (const int error = streamed_input.open(file); error != 0)
            return say_error(shown, system_text(error));
        if (options.index)
            result = say_warning(shown, "not a regular file; no index written");
        reading.sequential = open_sequential_reader(streamed_input.stream(), false);
    } else {
        const bool has_index = !index_path.empty();
        // Span by span on one thread is slower than the one-thread reader
        // (each span is checked against its CRC as well as its member): an
        // index or a BGZF chain pays only on two threads or more that the
        // machine has free.
        const int32_t threads = usable_threads(options.threads);
        parallel = threads > 1;
        // A BGZF file needs no index to be read on every thread: the
        // seekable reader finds its members from their sizes.
        threaded = !has_index && parallel && starts_with_bgzf(file);
        // A long file without an index is read by the seekable reader on
        // its threads too: one long member in ranges decoded side by side,
        // members found header to header as a chain, where it pays (the
        // rule at kThreadedFirstRead).
        threaded = threaded || (!has_index && threads >= kThreadedFirstReadThreads &&
                                !options.index && info.st_size >= kThreadedFirstRead);
        const int opened =
            reading.indexed.open(file, has_index || threaded ? threads : 1, options.spacing);
        if (opened != kExitOk)
            return opened;
        input = &reading.indexed.input();
        if (has_index)
            (void)reading.indexed.import_beside(index_path, result);
        write_index = options.index && !testing && keeps_source && !reading.indexed.imported();
        if (!write_index && (!reading.indexed.imported() || !parallel) && !threaded) {
            // The seekable reader took the file's size: back to its start.
            (void)ek_stream_seek(input->stream(), 0, EK_SEEK_SET);
            reading.sequential = open_sequential_reader(input->stream(), true);
        }
    }
    if (reading.sequential == nullptr && !reading.indexed.imported() && !write_index && !threaded)
        return say_error(shown, status_text(EK_MEM_ERROR));
    if (!from_stdin && !to_stdout && !testing) {
        switch (tool_check_target(target.c_str(), input->file())) {
            case TargetState::writable:
                break;
            case TargetState::source:
                return say_error(target, "is the input file itself");
            case TargetState::refused:
                return say_error(target, "cannot be written");
        }
    }

    Output output;
    int32_t rc = testing     ? output.to_nothing()
                 : to_stdout ? output.to_stdout()
                             : output.to_file(target, input->file());
    if (rc != EK_OK)
        return say_error(target, "cannot create (" + status_text(rc) + ")");
    ReadFailure failure;
    int64_t uncompressed = 0;
    {
        int64_t total = -1;
        if (reading.indexed.imported())
            total = reading.indexed.property(EK_STREAM_PROP_UNCOMPRESSED_SIZE);
        Progress progress(options.progress, shown, total);
        const int64_t input_size =
            total < 0 && input->is_regular() ? static_cast<int64_t>(input->info().st_size) : -1;
        rc = drain(reading, output.stream(), input_size, progress, failure, uncompressed);
    }
    if (rc != EK_OK) {
        output.abandon();
        if (failure.status != 0) {
            // An index without checksums (indexed_gzip's, a .gzi) cannot tell
            // that it was made for another file until the data disagrees.
            const std::string hint =
                reading.indexed.imported() && reading.sequential == nullptr
                    ? " (through the index " + index_path + ", which may belong to another file)"
                    : "";
            return say_error(shown, read_failure_text(failure) + hint);
        }
        return say_error(to_stdout ? "stdout" : target, status_text(rc));
    }
    struct stat times = input->info();
    if (stored.mtime > 0) {
        times.st_mtim.tv_sec = static_cast<time_t>(stored.mtime);
        times.st_mtim.tv_nsec = 0;
    }
    rc = output.finish(input->is_regular() ? &times : nullptr);
    if (rc != EK_OK)
        return say_error(to_stdout ? "stdout" : target, status_text(rc));
    // Zero bytes after the last member are padding, taken silently as gzip
    // takes them; anything else is said.
    const int64_t trailing =
        reading.sequential != nullptr ? sequential_trailing_bytes(reading.sequential) : 0;
    if (trailing > 0 && (from_stdin || !ends_with_zeros(file, trailing)))
        result =
            worse_exit(result, say_warning(shown, "decompression OK, trailing garbage ignored"));
    if (write_index) {
        const std::string saved = index_to_write(options, file);
        rc = reading.indexed.save(saved, IndexFormat::ek);
        if (rc != EK_OK)
            result = worse_exit(result, say_error(saved, status_text(rc)));
    }
    if (!from_stdin && !to_stdout && !testing && !options.keep && result != kExitError) {
        if (unlink(file.c_str()) != 0) {
            result = worse_exit(result, say_warning(file, "not removed: " + system_text(errno)));
        } else {
            // The indexes of the removed file describe nothing any more.
            remove_stale_indexes(file, "");
        }
    }
    if (options.verbosity > 1 && !from_stdin && result != kExitError) {
        if (testing)
            std::fprintf(stderr, "%s:\t OK\n", shown.c_str());
        else
            say_ratio(file, input->info().st_size, uncompressed, to_stdout ? "stdout" : target,
                      options.keep && !to_stdout);
    }
    return result;
}
