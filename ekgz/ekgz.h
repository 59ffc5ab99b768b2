// ekgz: the library's gzip work from the command line, with gzip's and
// pigz's options. The pieces of the program and what they share.
#ifndef EK_EKGZ_EKGZ_H
#define EK_EKGZ_EKGZ_H

#include <cstdint>
#include <string>
#include <vector>

#include "ek/ek_stream.h"

// What a run does to each of its files.
enum class Mode {
    compress,    // FILE -> FILE.gz
    decompress,  // FILE.gz -> FILE
    test,        // decompress and drop the bytes
    list,        // sizes of FILE.gz
    index,       // subcommand: build and save the index of FILE.gz
    cat,         // subcommand: a byte range of FILE.gz to standard output
    info,        // subcommand: what the index of FILE.gz holds
};

// How the progress display is chosen.
enum class ProgressChoice { automatic, on, off };

// The index file formats `index --format` writes.
enum class IndexFormat { ek, indexed_gzip };

// The suffix of the index ekgz keeps beside a gzip file (FILE.gz.ekidx).
inline constexpr const char *kIndexSuffix = ".ekidx";
// The suffix of an indexed_gzip index written by `index --format
// indexed_gzip` without -o (FILE.gz.gzidx, that library's own habit).
inline constexpr const char *kIndexedGzipSuffix = ".gzidx";
// The suffix of the index bgzip reads beside a BGZF file (FILE.gz.gzi).
inline constexpr const char *kGziSuffix = ".gzi";
// The suffix compression adds and decompression takes away.
inline constexpr const char *kGzipSuffix = ".gz";

// The most threads the library's readers and writer take.
inline constexpr int32_t kMaxThreads = 256;

// Everything the command line sets.
struct Options {
    Mode mode = Mode::compress;
    bool to_stdout = false;      // -c
    bool keep = false;           // -k (also implied by -c, -t, -l)
    bool force = false;          // -f
    bool restore_name = false;   // -N: with -d, the header's name and time
    bool store_name = true;      // compression: the source's name in the header (-n: not)
    bool store_time = true;      // compression: its time in the header (-n, -m: not)
    bool recursive = false;      // -r: the files under the directories given
    bool index = false;          // -i: write the index beside the output or input
    std::string index_file;      // -I: the index to write (compression) or read
    bool bgzf = false;           // --bgzf: BGZF output, its .gzi beside it
    int verbosity = 1;           // 0 with -q, 2 with -v
    int32_t level = 6;           // -0 .. -9
    std::string suffix = ".gz";  // -S
    int64_t block_size = 0;      // -b, in bytes; 0: the compressor's own
    int32_t threads = 1;         // -p; the online CPUs unless given
    ProgressChoice progress = ProgressChoice::automatic;
    int64_t spacing = 0;  // index --spacing; 0: the library's default
    IndexFormat format = IndexFormat::ek;
    std::string output;   // index -o
    int64_t offset = -1;  // cat --offset or the start of --range
    int64_t length = -1;  // cat --length or the size of --range; -1: to the end
    std::vector<std::string> files;
};

// Reads the command line into `options`. Returns -1 to go on with the run,
// or the exit status to end with (help and version give 0, a wrong command
// line 1, each after printing what it has to say).
[[nodiscard]] int parse_command_line(int argc, char **argv, Options &options);

// The online CPUs, at least 1 and at most kMaxThreads.
[[nodiscard]] int32_t online_cpus();

// The work per file; each reports its own failures and returns the exit
// status class it ended with (0, 1 error, 2 warning).
[[nodiscard]] int compress_file(const Options &options, const std::string &file);
[[nodiscard]] int decompress_file(const Options &options, const std::string &file);
[[nodiscard]] int list_file(const Options &options, const std::string &file, bool first);
// After -l of several files: their sums, as gzip gives them.
void list_totals();
[[nodiscard]] int index_file(const Options &options, const std::string &file);
[[nodiscard]] int cat_file(const Options &options, const std::string &file);
[[nodiscard]] int info_file(const Options &options, const std::string &file);

// The whole program; `main` returns its result.
int ekgz_main(int argc, char **argv);

#endif  // EK_EKGZ_EKGZ_H
