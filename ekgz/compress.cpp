// Compressing one file (or standard input) through the parallel writer,
// with its index written beside the output at no extra pass under -i.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ek/ek_base.h"
#include "ekgz.h"
#include "engines.h"
#include "files.h"
#include "messages.h"
#include "progress.h"

namespace {

// Bytes taken from the input per write to the compressor.
constexpr size_t kChunk = 1024 * 1024;

// Whether a file may be compressed: it exists, is a regular file (or, with
// -f, a link or a pipe). The exit class of refusing it.
int refuse_source(const Options &options, const std::string &file) {
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0)
        return say_error(file, system_text(errno));
    if (S_ISDIR(info.st_mode))
        return say_warning(file, "is a directory -- ignored");
    if (S_ISLNK(info.st_mode) && !options.force && !options.to_stdout)
        return say_error(file, "is a symbolic link -- ignored (-f follows it)");
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode) && !options.force)
        return say_warning(file, "is not a regular file -- ignored");
    return kExitOk;
}

// Where the index of a compression goes: -I's file, else beside the output
// file; empty when the output has no name (standard output).
std::string index_path_of(const Options &options, const std::string &target, bool to_stdout) {
    if (!options.index_file.empty())
        return options.index_file;
    if (to_stdout)
        return "";
    return target + (options.bgzf ? kGziSuffix : kIndexSuffix);
}

// What the gzip header stores of the source, as gzip stores it: the name
// without its directory (none for standard input) and the modification
// time (none from a pipe, or one the header's 32 bits cannot hold).
struct HeaderOrigin {
    std::string name;
    int64_t mtime = 0;
};

HeaderOrigin header_origin(const Options &options, const std::string &file, const Input &input,
                           bool from_stdin) {
    HeaderOrigin origin;
    if (options.store_name && !from_stdin) {
        const size_t slash = file.rfind('/');
        origin.name = slash == std::string::npos ? file : file.substr(slash + 1);
    }
    if (options.store_time && input.is_regular()) {
        const int64_t seconds = input.info().st_mtime;
        if (seconds > 0 && seconds <= static_cast<int64_t>(UINT32_MAX))
            origin.mtime = seconds;
    }
    return origin;
}

// Takes everything from `input` into `compressor`, counting it in `done`.
// A library status.
int32_t pump(ek_stream *compressor, Input &input, Progress &progress, int64_t &done) {
    std::vector<char> buffer(kChunk);
    done = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), input.file());
        if (got == 0)
            return std::ferror(input.file()) != 0 ? EK_READ_ERROR : EK_OK;
        const auto size = static_cast<int32_t>(got);
        const int32_t wrote = ek_stream_write(compressor, buffer.data(), size);
        if (wrote != size)
            return wrote < 0 ? wrote : EK_WRITE_ERROR;
        done += size;
        progress.update(done);
    }
}

}  // namespace

int compress_file(const Options &options, const std::string &file) {
    const bool from_stdin = file == "-";
    const bool to_stdout = options.to_stdout || from_stdin;
    const std::string shown = from_stdin ? "stdin" : file;
    int result = kExitOk;
    if (!from_stdin) {
        const int refused = refuse_source(options, file);
        if (refused != kExitOk)
            return refused;
        struct stat info {};
        if (!options.to_stdout && lstat(file.c_str(), &info) == 0) {
            // Refused without -f; with it, a warning and the run goes on.
            result = refuse_special_source(options, file, info);
            if (result != kExitOk && !options.force)
                return result;
        }
        const std::string suffix = compressed_suffix(file, options.suffix);
        if (!suffix.empty() && !options.to_stdout) {
            // Said, but as gzip has it, no failure of the run.
            (void)say_warning(file, "already has " + suffix + " suffix -- unchanged");
            return kExitOk;
        }
    }
    if (to_stdout && isatty(STDOUT_FILENO) == 1 && !options.force) {
        return say_error("",
                         "compressed data not written to a terminal. "
                         "Use -f to force compression.");
    }
    const std::string target = file + options.suffix;
    if (!to_stdout && path_exists(target) && !options.force)
        return say_warning(target, "already exists; not overwritten");

    Input input;
    if (const int error = input.open(file); error != 0)
        return say_error(shown, system_text(error));
    if (!to_stdout) {
        switch (tool_check_target(target.c_str(), input.file())) {
            case TargetState::writable:
                break;
            case TargetState::source:
                return say_error(target, "is the input file itself");
            case TargetState::refused:
                return say_error(target, "cannot be written");
        }
    }

    // The index goes beside the gzip file it describes, or where -I says;
    // standard output has no name to put it beside. BGZF output always has
    // its .gzi beside a file, as bgzip's readers look for it there.
    Output index;
    const std::string index_path = index_path_of(options, target, to_stdout);
    bool with_index = options.index || !options.index_file.empty() || (options.bgzf && !to_stdout);
    if (with_index && index_path.empty()) {
        if (options.index) {
            result = worse_exit(result, say_warning(shown,
                                                    "no file name to put the index beside "
                                                    "(-I FILE names one); no index written"));
        }
        with_index = false;
    }
    if (with_index && !options.index_file.empty() && path_exists(index_path) && !options.force) {
        result = worse_exit(result, say_warning(index_path, "already exists; not overwritten"));
        with_index = false;
    }
    Output output;
    int32_t rc = to_stdout ? output.to_stdout() : output.to_file(target, input.file());
    if (rc != EK_OK)
        return say_error(target, "cannot create (" + status_text(rc) + ")");
    if (with_index) {
        rc = index.to_file(index_path, input.file());
        if (rc != EK_OK)
            return say_error(index_path, "cannot create (" + status_text(rc) + ")");
    }

    const HeaderOrigin origin = header_origin(options, file, input, from_stdin);
    ek_stream *compressor = choose_compressor(options, with_index ? index.stream() : nullptr,
                                              origin.name, origin.mtime);
    if (compressor == nullptr)
        return say_error(shown, status_text(EK_MEM_ERROR));
    int64_t taken = 0;    // input bytes
    int64_t written = 0;  // gzip bytes
    rc = ek_stream_open(compressor, nullptr, EK_OPEN_MODE_WRITE);
    if (rc == EK_OK) {
        (void)ek_stream_set_base(compressor, output.stream());
        Progress progress(options.progress, shown, input.is_regular() ? input.info().st_size : -1);
        rc = pump(compressor, input, progress, taken);
        const int32_t closed = ek_stream_close(compressor);
        if (rc == EK_OK)
            rc = closed;
        (void)ek_stream_get_prop_int64(compressor, EK_STREAM_PROP_TOTAL_OUT, &written);
    }
    delete_compressor(&compressor);
    if (rc != EK_OK)
        return say_error(shown, rc == EK_READ_ERROR ? "read failed (" + system_text(errno) + ")"
                                                    : status_text(rc));

    const struct stat *times = input.is_regular() ? &input.info() : nullptr;
    rc = output.finish(times);
    if (rc != EK_OK)
        return say_error(to_stdout ? "stdout" : target, status_text(rc));
    if (with_index) {
        rc = index.finish(nullptr);
        if (rc != EK_OK)
            result = worse_exit(result, say_error(index_path, status_text(rc)));
    }
    // An index beside the replaced target described the old file.
    if (!to_stdout)
        remove_stale_indexes(target, with_index ? index_path : "");
    if (!to_stdout && !options.keep && result != kExitError && unlink(file.c_str()) != 0)
        result = worse_exit(result, say_warning(file, "not removed: " + system_text(errno)));
    if (options.verbosity > 1 && !from_stdin && result != kExitError)
        say_ratio(file, written, taken, to_stdout ? "stdout" : target, options.keep && !to_stdout);
    return result;
}
