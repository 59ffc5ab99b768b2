// The subcommands over a gzip file's index: `index` builds and saves it,
// `cat` writes an uncompressed byte range through it, `info` tells what it
// holds. Each takes the index beside the file when it fits, and builds one
// (saved under --index) when there is none.

#include <cerrno>
#include <cstdio>
#include <vector>

#include "ek/ek_base.h"
#include "ek/ek_stream_gzindex.h"
#include "ekgz.h"
#include "files.h"
#include "indexed_file.h"
#include "messages.h"

namespace {

// A range up to this long is read on the caller's thread: workers would
// decode spans ahead that the range never reaches.
constexpr int64_t kThreadedRange = 16LL * 1024 * 1024;

// Bytes per read of a range.
constexpr int32_t kChunk = 1024 * 1024;

// Takes the index beside `file`, or builds one, saving it under --index.
// Its exit class; `file` must be open.
int prepare_index(const Options &options, IndexedFile &indexed, const std::string &file,
                  const char **how) {
    int result = kExitOk;
    const std::string index_path = index_beside(file);
    if (indexed.import_beside(index_path, result)) {
        *how = "imported";
        return result;
    }
    const int32_t rc = indexed.build(options.progress);
    if (rc != EK_OK)
        return say_error(file, read_failure_text(indexed.failure(rc)));
    *how = "built, not saved";
    if (options.index) {
        const int32_t saved = indexed.save(index_path, IndexFormat::ek);
        if (saved != EK_OK)
            return worse_exit(result, say_error(index_path, status_text(saved)));
        *how = "built and saved";
    }
    return result;
}

}  // namespace

int index_file(const Options &options, const std::string &file) {
    std::string index_path = options.output;
    if (index_path.empty())
        index_path = file + (options.format == IndexFormat::ek ? kIndexSuffix : kIndexedGzipSuffix);
    if (path_exists(index_path) && !options.force)
        return say_warning(index_path, "already exists; not overwritten");
    IndexedFile indexed;
    const int opened = indexed.open(file, 1, options.spacing);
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
    const bool short_range = options.length >= 0 && options.length <= kThreadedRange;
    IndexedFile indexed;
    const int opened = indexed.open(file, short_range ? 1 : options.threads, options.spacing);
    if (opened != kExitOk)
        return opened;
    const char *how = "";
    int result = prepare_index(options, indexed, file, &how);
    if (result == kExitError)
        return result;
    const int64_t size = indexed.property(EK_STREAM_PROP_UNCOMPRESSED_SIZE);
    if (options.offset >= size) {
        return say_error(file, "offset " + std::to_string(options.offset) +
                                   " is past the end of the data (" + std::to_string(size) +
                                   " bytes)");
    }
    int32_t rc = ek_stream_gzindex_seek(indexed.reader(), options.offset, EK_SEEK_SET);
    if (rc != EK_OK)
        return say_error(file, read_failure_text(indexed.failure(rc)));
    int64_t left = options.length >= 0 ? options.length : size - options.offset;
    if (options.length >= 0 && options.offset + options.length > size) {
        result = worse_exit(result, say_warning(file, "the range ends past the end of the data (" +
                                                          std::to_string(size) + " bytes)"));
        left = size - options.offset;
    }
    std::vector<char> buffer(static_cast<size_t>(left < kChunk ? left : kChunk));
    while (left > 0) {
        const auto want = static_cast<int32_t>(left < kChunk ? left : kChunk);
        const int32_t got = ek_stream_gzindex_read(indexed.reader(), buffer.data(), want);
        if (got < 0)
            return say_error(file, read_failure_text(indexed.failure(got)));
        if (got == 0)
            return say_error(file, "unexpected end of file");
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), stdout) !=
            static_cast<size_t>(got))
            return say_error("stdout", "write failed (" + system_text(errno) + ")");
        left -= got;
    }
    if (std::fflush(stdout) != 0)
        return say_error("stdout", "write failed (" + system_text(errno) + ")");
    return result;
}

int info_file(const Options &options, const std::string &file) {
    IndexedFile indexed;
    const int opened = indexed.open(file, 1, options.spacing);
    if (opened != kExitOk)
        return opened;
    const char *how = "";
    const int result = prepare_index(options, indexed, file, &how);
    if (result == kExitError)
        return result;
    const auto show = [](const char *what, long long value) {
        std::printf("%-18s %lld\n", what, value);
    };
    std::printf("%-18s %s\n", "file:", file.c_str());
    std::printf("%-18s %s (%s)\n", "index:", index_beside(file).c_str(), how);
    show("compressed size:", static_cast<long long>(indexed.input().info().st_size));
    show("uncompressed size:", indexed.property(EK_STREAM_PROP_UNCOMPRESSED_SIZE));
    show("points:", indexed.property(EK_STREAM_PROP_INDEX_POINTS));
    show("spacing:", indexed.property(EK_STREAM_PROP_INDEX_SPACING));
    return result;
}
