// The files of a run as library streams: the input (a named file or
// standard input) and the output (a target written safely beside its final
// name, standard output, or nothing at all for -t).
#ifndef EK_EKGZ_FILES_H
#define EK_EKGZ_FILES_H

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ek/ek_stream.h"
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
    // output's (null: none). A library status.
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

#endif  // EK_EKGZ_FILES_H
