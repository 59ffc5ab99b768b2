// The files of a run as library streams: the input (a named file or
// standard input) and the output (a target written safely beside its final
// name, standard output, or nothing at all for -t).
#ifndef EK_EKGZ_FILES_H
#define EK_EKGZ_FILES_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ek/ek_stream.h"
#include "ekgz.h"
#include "safe_target.h"

// An input file as a file stream. Standard input is borrowed, never closed.
class Input {
  public:
    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input();

    // Opens `path` ("-": standard input). Returns 0 or the errno of the
    // failure (ENOMEM when the stream cannot be had).
    [[nodiscard]] int open(const std::string &path);
    [[nodiscard]] ek_stream *stream() const { return stream_; }
    [[nodiscard]] FILE *file() const { return file_; }
    // What fstat says of the open file.
    [[nodiscard]] const struct stat &info() const { return info_; }
    [[nodiscard]] bool is_regular() const { return S_ISREG(info_.st_mode); }
    // The first two bytes of a regular file are the gzip magic (read with
    // pread: the position stays). True for anything else, which the reader
    // then judges.
    [[nodiscard]] bool looks_like_gzip() const;

  private:
    ek_stream *stream_ = nullptr;
    FILE *file_ = nullptr;
    bool borrowed_ = false;
    struct stat info_ {};
};

// Where the output of a run goes.
class Output {
  public:
    Output() : pending_("ekgz") {}
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output();

    // The output goes to a pending file beside `target`, which replaces it
    // at finish(). `source` is the input file, whose mode bits limit the
    // output's (null: none); a regular source's group is the output's where
    // the process may set it, else the output has no group bits, so that
    // no group reads the output that could not read the source. A library
    // status.
    [[nodiscard]] int32_t to_file(const std::string &target, FILE *source);
    // The output goes to standard output (borrowed, flushed at finish()).
    [[nodiscard]] int32_t to_stdout();
    // The output is dropped (-t).
    [[nodiscard]] int32_t to_nothing();
    [[nodiscard]] ek_stream *stream() const { return stream_; }

    // Completes the output: flushes it; a file is synced, gets the
    // modification time of `times` where given, and is renamed into place.
    // A library status; on failure nothing is left behind.
    [[nodiscard]] int32_t finish(const struct stat *times);
    // Drops a pending file, leaving any old target as it was.
    void abandon();

  private:
    ek_stream *stream_ = nullptr;
    PendingTarget pending_;
    std::string target_;
    bool borrowed_ = false;
};

// Whether `path` names something (lstat): a dangling link counts.
[[nodiscard]] bool path_exists(const std::string &path);
// Whether the file at `path` begins with a BGZF member: a gzip header whose
// extra field starts with the BC subfield that gives the member's size.
[[nodiscard]] bool starts_with_bgzf(const std::string &path);
// Whether `text` ends with `suffix`.
[[nodiscard]] bool ends_with(const std::string &text, const char *suffix);

// The compressed file suffix `file` ends with: -S's `suffix` or one of
// gzip's (.gz, -gz, .z, -z, _z, .tgz, .taz, in any case); empty for none.
[[nodiscard]] std::string compressed_suffix(const std::string &file, const std::string &suffix);
// The name decompression gives `file`: without -S's `suffix` or one of
// gzip's (.gz, -gz, .z, -z, _z, in any case), with .tgz and .taz becoming
// .tar; empty when no suffix fits. Compression leaves a file whose name
// has one alone.
[[nodiscard]] std::string decompressed_name(const std::string &file, const std::string &suffix);

// The name and modification time the first member's header of the gzip
// file at `path` stores (what gzip -N restores): the name without any
// directory part; empty and 0 where it stores none.
struct StoredName {
    std::string name;
    int64_t mtime = 0;
};
[[nodiscard]] StoredName stored_name(const std::string &path);

// Refuses, as gzip does, a source that replacing would harm, unless -f:
// one with other hard links (the others would keep the old bytes), or with
// the set-user-ID, set-group-ID or sticky bit (the output never carries
// them: with -f that is said). `info` is lstat's. Only when the source is
// to be removed. Reports; returns the exit class (0 to go on).
[[nodiscard]] int refuse_special_source(const Options &options, const std::string &file,
                                        const struct stat &info);

// Removes the index files beside the gzip file `gzip_path` (FILE.gz.ekidx,
// FILE.gz.gzi) but `kept`: they describe a file that is gone or replaced.
void remove_stale_indexes(const std::string &gzip_path, const std::string &kept);

// Everything but directories under the directory `directory`, at any depth,
// sorted; links to directories are not followed. Unreadable directories are
// passed over.
[[nodiscard]] std::vector<std::string> files_under(const std::string &directory);

// Whether the regular file `path` ends with `count` zero bytes (the padding
// some tape and block devices add after the last member).
[[nodiscard]] bool ends_with_zeros(const std::string &path, int64_t count);

#endif  // EK_EKGZ_FILES_H
