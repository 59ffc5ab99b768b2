// The driver: one file compressed into gzip, or one gzip file extracted.
//
// Lines printed, in order: the target ("Compressing to", "Decompressing
// to"); a failure line where a step fails; a warning when the source changed
// while it was read; and "Operation completed successfully" only once the
// target is complete: the copy done, the deflate stream closed (compressing,
// this writes the gzip tail), the target file synced to disk and closed, and
// the target in place.

#include <sys/stat.h>

#include <cstdio>

#include "ek/ek_os.h"
#include "ek/ek_stream_os.h"
#include "ek/ek_stream_zlib.h"
#include "members.h"
#include "stream_access.h"
#include "wendle.h"

namespace {

constexpr int64_t kGzipWindowBits = 31;

// What a regular source file looked like before it was read. Another process
// may write to it or cut it short meanwhile: the output then matches no state
// of the file, yet every read succeeded. (A pipe has no size to compare, and
// its times change with every write.)
struct SourceState {
    bool regular = false;
    off_t size = 0;
    struct timespec modified {};
};

[[nodiscard]] SourceState source_state(FILE *source) {
    struct stat info {};
    if (source == nullptr || fstat(fileno(source), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    return {true, info.st_size, info.st_mtim};
}

[[nodiscard]] bool source_changed(const SourceState &before, FILE *source) {
    if (!before.regular)
        return false;
    const SourceState after = source_state(source);
    return !after.regular || after.size != before.size ||
           after.modified.tv_sec != before.modified.tv_sec ||
           after.modified.tv_nsec != before.modified.tv_nsec;
}

// One run of the driver: what it was asked and the streams it works with.
// The deflate stream and the source are the driver's; the target stream and
// its pending file belong to the run.
struct Run {
    const char *source_path;
    const char *target_path;
    uint8_t operation;
    int16_t level;
    ek_stream *deflate;
    ek_stream *source;
    ek_stream *target = nullptr;
    PendingTarget pending;
    SourceState source_before{};
};

// Closes the deflate stream, syncs the target file and closes it. Prints the
// first failure when `result` is still EK_OK, and returns the updated result.
int32_t close_output(Run &run, int32_t result) {
    const int32_t deflate_closed = ek_stream_zlib_close(run.deflate);
    if (result == EK_OK && deflate_closed != EK_OK) {
        std::printf("Error %d closing zlib stream (%d)\n", deflate_closed,
                    ek_stream_zlib_error(run.deflate));
        result = deflate_closed;
    }
    // A write that failed earlier may have left nothing for the final flush
    // to trip over: the file's error indicator remembers it. A run that has
    // failed already is not worth waiting for the disk.
    FILE *file = tool_file_of(run.target);
    int32_t target_closed = EK_OK;
    if (file != nullptr && std::ferror(file) != 0) {
        target_closed = EK_CLOSE_ERROR;
    } else if (file != nullptr && result == EK_OK) {
        target_closed = PendingTarget::sync(file);
    }
    const int32_t closed = ek_stream_os_close(run.target);
    if (target_closed == EK_OK)
        target_closed = closed;
    if (result == EK_OK && target_closed != EK_OK) {
        std::printf("Error %d closing target path %s\n", target_closed, run.target_path);
        result = target_closed;
    }
    return result;
}

// Runs the copy into the open pending target; returns the run's result.
int32_t write_target(Run &run) {
    int32_t result = EK_OK;
    if (run.operation == kWendleCompress) {
        (void)ek_stream_zlib_set_prop_int64(run.deflate, EK_STREAM_PROP_COMPRESS_LEVEL, run.level);
        (void)ek_stream_zlib_open(run.deflate, run.target_path, EK_OPEN_MODE_WRITE);
        (void)ek_stream_set_base(run.deflate, run.target);
        result = ek_stream_copy_to_end(run.deflate, run.source);
        if (result != EK_OK) {
            std::printf("Error %d in zlib stream (%d)\n", result,
                        ek_stream_zlib_error(run.deflate));
        }
    } else {
        result = wendle_extract_members(run.target, run.deflate, run.source, run.source_path);
    }
    if (result == EK_OK && source_changed(run.source_before, tool_file_of(run.source))) {
        std::printf("Warning: source path %s changed while it was read\n", run.source_path);
    }

    result = close_output(run, result);
    if (result != EK_OK) {
        run.pending.discard();
        return result;
    }
    result = run.pending.commit();
    if (result != EK_OK) {
        std::printf("Error %d renaming to target path %s\n", result, run.target_path);
        return result;
    }
    std::puts("Operation completed successfully");
    return EK_OK;
}

// Everything from the target checks on, with the source open.
int32_t convert_open_source(Run &run) {
    FILE *source_file = tool_file_of(run.source);
    run.source_before = source_state(source_file);
    switch (tool_check_target(run.target_path, source_file)) {
        case TargetState::source:
            std::printf("Error %d target path %s is the source file\n", EK_OPEN_ERROR,
                        run.target_path);
            return EK_OPEN_ERROR;
        case TargetState::refused:
            std::printf("Error %d opening target path %s\n", EK_OPEN_ERROR, run.target_path);
            return EK_OPEN_ERROR;
        case TargetState::writable:
            break;
    }

    int32_t result = ek_stream_os_create(&run.target) != nullptr
                         ? run.pending.create(run.target_path, run.target, source_file)
                         : EK_MEM_ERROR;
    if (result != EK_OK) {
        std::printf("Error %d opening target path %s\n", result, run.target_path);
    } else {
        result = write_target(run);
    }
    (void)ek_stream_os_close(run.target);
    ek_stream_os_delete(&run.target);
    return result;
}

}  // namespace

int32_t wendle_convert_file(const char *source_path, const char *destination, uint8_t operation,
                            int16_t level) {
    char target_path[kTargetCapacity] = {};
    if (destination != nullptr && ek_os_file_exists(destination) != EK_OK) {
        (void)ek_dir_make(destination);
    }

    int32_t result = wendle_make_target(target_path, source_path, destination, operation);
    if (result != EK_OK) {
        std::printf("Error %d target path too long for source path %s\n", result, source_path);
        return result;
    }
    std::printf(operation == kWendleCompress ? "Compressing to %s\n" : "Decompressing to %s\n",
                target_path);

    ek_stream *deflate = nullptr;
    ek_stream *source = nullptr;
    if (ek_stream_zlib_create(&deflate) != nullptr) {
        (void)ek_stream_zlib_set_prop_int64(deflate, EK_STREAM_PROP_COMPRESS_WINDOW,
                                            kGzipWindowBits);
    }
    if (deflate == nullptr || ek_stream_os_create(&source) == nullptr) {
        result = EK_MEM_ERROR;
    } else {
        result = ek_stream_os_open(source, source_path, EK_OPEN_MODE_READ);
    }
    if (result != EK_OK) {
        std::printf("Error %d opening source path %s\n", result, source_path);
    } else {
        Run run{source_path, target_path, operation, level,
                deflate,     source,      nullptr,   PendingTarget{"wendle"},
                {}};
        result = convert_open_source(run);
    }

    if (source != nullptr) {
        (void)ek_stream_os_close(source);
        ek_stream_os_delete(&source);
    }
    ek_stream_zlib_delete(&deflate);
    return result;
}
