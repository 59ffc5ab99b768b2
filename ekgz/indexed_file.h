// A gzip file opened in the seekable reader, with the index kept beside it
// (FILE.gz.ekidx) taken when it fits the file and reported once when it does
// not: a stale or foreign index is never trusted.
#ifndef EK_EKGZ_INDEXED_FILE_H
#define EK_EKGZ_INDEXED_FILE_H

#include <cstdint>
#include <string>

#include "ek/ek_stream.h"
#include "ekgz.h"
#include "files.h"
#include "messages.h"

class IndexedFile {
  public:
    IndexedFile() = default;
    IndexedFile(const IndexedFile &) = delete;
    IndexedFile &operator=(const IndexedFile &) = delete;
    ~IndexedFile();

    // Opens the gzip file `path` (a regular file) in the seekable reader
    // with `threads` decoding threads and the fastest span decoder, new
    // points every `spacing` bytes (0: the library's default). Reports its
    // own failure; returns its exit class.
    [[nodiscard]] int open(const std::string &path, int32_t threads, int64_t spacing);
    // Takes the index file at `index_path` when there is one. True when it
    // was taken; a file there that does not fit is reported as a warning
    // (added to `exit_class`) and left alone. Any format is taken from a
    // file the user named (-I); FILE.gz.ekidx must be in ekgz's own, whose
    // fingerprint and checksums tell another file's index from this one's.
    [[nodiscard]] bool import_beside(const std::string &index_path, int &exit_class);
    // Completes the index by reading the whole file, showing progress.
    // A library status.
    [[nodiscard]] int32_t build(ProgressChoice progress);
    // An index taken without span CRCs (indexed_gzip's, a .gzi's, an older
    // ekgz's): reads the whole file once, showing progress, so that every
    // span gets its CRC and every later read through it is checked. When
    // the file does not match it, the index is reported as a warning (added
    // to `exit_class`) and dropped, and the reader starts again without one.
    // True when the index is (now) checked.
    [[nodiscard]] bool verify(ProgressChoice progress, int &exit_class);
    // Writes the complete index safely to `index_path` in `format`. A
    // library status.
    [[nodiscard]] int32_t save(const std::string &index_path, IndexFormat format);
    // What a failed read or seek means, at the current uncompressed offset.
    [[nodiscard]] ReadFailure failure(int32_t status) const;
    // A property of the reader (EK_STREAM_PROP_*), -1 when not answered.
    [[nodiscard]] int64_t property(int32_t id) const;

    [[nodiscard]] ek_stream *reader() const { return reader_; }
    [[nodiscard]] const Input &input() const { return input_; }
    [[nodiscard]] bool imported() const { return imported_; }
    [[nodiscard]] const std::string &path() const { return path_; }

  private:
    Input input_;
    ek_stream *reader_ = nullptr;
    std::string path_;
    bool imported_ = false;
};

// The index path beside a gzip file (FILE.gz.ekidx).
[[nodiscard]] std::string index_beside(const std::string &gzip_path);
// The index to read for `gzip_path`: -I's file, else FILE.gz.ekidx when it
// exists, else bgzip's FILE.gz.gzi when it exists; empty for none.
[[nodiscard]] std::string index_to_read(const Options &options, const std::string &gzip_path);
// Where an index built for `gzip_path` is saved: -I's file, else beside it.
[[nodiscard]] std::string index_to_write(const Options &options, const std::string &gzip_path);

#endif  // EK_EKGZ_INDEXED_FILE_H
