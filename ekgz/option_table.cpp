// The option table: every option ekgz takes and where, and every option of
// gzip and pigz it refuses with the reason, so that a habit from either
// program is either understood or refused before any file is touched.

#include "option_table.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "ek/ek_version.h"

#ifdef EKGZ_HAVE_ISAL
#include <isa-l.h>
#endif

namespace {

// An option ekgz takes.
struct Taken {
    char letter;       // its short letter, 0 for none
    const char *name;  // its long name, null for none
    int has_argument;  // no_argument or required_argument
    int code;          // what getopt_long gives (the letter where there is one)
    unsigned places;   // Place bits
};

// Digits are the levels; -L shows the version as -V does (gzip's and pigz's
// license text).
constexpr Taken kTaken[] = {
    {'c', "stdout", no_argument, 'c', kTop},
    {0, "to-stdout", no_argument, 'c', kTop},
    {'d', "decompress", no_argument, 'd', kTop},
    {0, "uncompress", no_argument, 'd', kTop},
    {'f', "force", no_argument, 'f', kEverywhere},
    {'h', "help", no_argument, 'h', kEverywhere},
    {'i', "index", no_argument, 'i', kTop | kCat | kInfo},
    {'I', "index-file", required_argument, 'I', kTop | kCat | kInfo},
    {'k', "keep", no_argument, 'k', kTop},
    {'l', "list", no_argument, 'l', kTop},
    {'L', "license", no_argument, 'L', kEverywhere},
    {'n', "no-name", no_argument, 'n', kTop},
    {'N', "name", no_argument, 'N', kTop},
    {'m', "no-time", no_argument, 'm', kTop},
    {'M', "time", no_argument, 'M', kTop},
    {'o', "output", required_argument, 'o', kIndex},
    {'p', "threads", required_argument, 'p', kEverywhere},
    {0, "processes", required_argument, 'p', kEverywhere},
    {'q', "quiet", no_argument, 'q', kEverywhere},
    {'r', "recursive", no_argument, 'r', kTop},
    {'S', "suffix", required_argument, 'S', kTop},
    {'b', "blocksize", required_argument, 'b', kTop},
    {'t', "test", no_argument, 't', kTop},
    {'v', "verbose", no_argument, 'v', kEverywhere},
    {'V', "version", no_argument, 'V', kEverywhere},
    {'Y', "synchronous", no_argument, kSynchronous, kTop},
    {0, "fast", no_argument, kFast, kTop},
    {0, "best", no_argument, kBest, kTop},
    {0, "progress", no_argument, kProgressOn, kEverywhere},
    {0, "no-progress", no_argument, kProgressOff, kEverywhere},
    {0, "spacing", required_argument, kSpacing, kEverywhere},
    {0, "format", required_argument, kFormat, kIndex},
    {0, "offset", required_argument, kOffset, kCat},
    {0, "length", required_argument, kLength, kCat},
    {0, "range", required_argument, kRange, kCat},
    {0, "bgzf", no_argument, kBgzf, kTop},
};

// An option of gzip or pigz that ekgz does not take.
struct Refused {
    char letter;
    const char *name;
    int has_argument;
    const char *reason;
};

constexpr const char *kNoZopfli =
    "pigz's zopfli compression is not built in; -9 gives ekgz's smallest output";
constexpr const char *kNoHeaderName =
    "ekgz stores no comment and no other name in the gzip header than the file's own "
    "(as gzip; -n stores neither name nor time)";

// A row's position fixes its code as kRefused plus its index. code_of, option_name, refusal_of and
// the long table all rely on that, so reordering rows changes which reason is shown for which
// option.
constexpr Refused kRefusedOptions[] = {
    {'K', "zip", no_argument, "ekgz writes gzip only; use zip"},
    {'z', "zlib", no_argument, "ekgz writes gzip only; use pigz -z"},
    {'R', "rsyncable", no_argument,
     "blocks are cut at fixed sizes for the threads, never where the content says, "
     "so rsync would not find them again; use gzip --rsyncable"},
    {'C', "comment", required_argument, kNoHeaderName},
    {'A', "alias", required_argument, kNoHeaderName},
    {'a', "ascii", no_argument, "no end-of-line conversion; use dos2unix or unix2dos"},
    {'H', "huffman", no_argument, "levels are 0 to 9; use -1 for speed"},
    {'U', "rle", no_argument, "levels are 0 to 9; use -1 for speed"},
    {'F', "first", no_argument, kNoZopfli},
    {'O', "oneblock", no_argument, kNoZopfli},
    {'J', "maxsplits", required_argument, kNoZopfli},
    {0, "iterations", required_argument, kNoZopfli},
    {0, "independent", no_argument,
     "ekgz -i is --index; levels 3 to 9 already write independent 1 MiB members"},
};

// The count is derived from the array, so adding a row needs no other change here.
constexpr size_t kRefusedCount = sizeof kRefusedOptions / sizeof kRefusedOptions[0];

const std::vector<struct option> &table() {
    // The table is built once on the first call. Taken rows without a long name get no entry. The
    // null flag makes getopt_long return the code itself, and the final all-zero row marks the end
    // that getopt_long requires.
    static const std::vector<struct option> rows = [] {
        std::vector<struct option> made;
        for (const Taken &row : kTaken) {
            if (row.name != nullptr)
                made.push_back({row.name, row.has_argument, nullptr, row.code});
        }
        for (size_t i = 0; i < kRefusedCount; ++i) {
            // Refused options get codes of their own, so a refused long option reaches the parser
            // instead of being reported as unknown.
            made.push_back({kRefusedOptions[i].name, kRefusedOptions[i].has_argument, nullptr,
                            kRefused + static_cast<int>(i)});
        }
        made.push_back({nullptr, 0, nullptr, 0});
        return made;
    }();
    return rows;
}

std::string make_short_options(bool stop_at_operand) {
    // With GNU getopt, a leading '+' stops option scanning at the first operand. The digits are
    // listed first so that -0 to -9 parse as options.
    std::string letters = stop_at_operand ? "+0123456789" : "0123456789";
    for (const Taken &row : kTaken) {
        if (row.letter != 0) {
            letters += row.letter;
            // A required argument is marked with a trailing colon in the short string, for example
            // "I:" or "p:".
            if (row.has_argument == required_argument)
                letters += ':';
        }
    }
    for (const Refused &row : kRefusedOptions) {
        // Refused letters are accepted by getopt so that they can be refused with a reason rather
        // than as unknown letters.
        if (row.letter != 0) {
            letters += row.letter;
            if (row.has_argument == required_argument)
                letters += ':';
        }
    }
    return letters;
}

// This text is written by hand and is not generated from kTaken.
constexpr const char *kUsage =
    "Usage: ekgz [OPTION]... [FILE]...\n"
    "       ekgz index [--spacing N] [--format ek|indexed_gzip] [-o INDEX] FILE.gz\n"
    "       ekgz cat (--offset N [--length M] | --range A-B) [-i] [-I INDEX] FILE.gz\n"
    "       ekgz info [-i] [-I INDEX] FILE.gz\n"
    "Compress or decompress FILEs (by default, compress in place, on every core).\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -c, --stdout       write on standard output, keep original files\n"
    "  -d, --decompress   decompress\n"
    "  -f, --force        overwrite existing output files\n"
    "  -h, --help         give this help\n"
    "  -i, --index        also write the index beside the gzip file (FILE.gz.ekidx)\n"
    "  -I, --index-file INDEX  the index to write (with -c) or to read\n"
    "  -k, --keep         keep (don't delete) input files\n"
    "  -l, --list         list compressed file contents\n"
    "  -n, --no-name      store no name or time in the header\n"
    "  -N, --name         store the name and time (the default); with -d, restore them\n"
    "  -m, --no-time      store no time in the header (-M, --time: store it)\n"
    "  -p, --threads N    use N threads (default: the online CPUs)\n"
    "  -q, --quiet        suppress all warnings\n"
    "  -r, --recursive    operate recursively on directories\n"
    "  -S, --suffix SUF   use suffix SUF on compressed files\n"
    "  -b, --blocksize N  compress in blocks of N KiB (32 to 16384)\n"
    "  -t, --test         test compressed file integrity\n"
    "  -v, --verbose      verbose mode\n"
    "  -V, --version      display version number and what is built in\n"
    "  -0, -1, --fast     store, compress faster\n"
    "  -9, --best         compress better\n"
    "      --bgzf         write BGZF (bgzip's blocked gzip) and its index FILE.gz.gzi\n"
    "      --progress     show a progress line on standard error\n"
    "      --no-progress  never show it (default: on a terminal, for long work)\n"
    "\n"
    "Subcommands (first on the command line):\n"
    "  index   build and save the index of FILE.gz (--spacing N[K|M|G],\n"
    "          --format ek|indexed_gzip, -o INDEX)\n"
    "  cat     write the uncompressed bytes from --offset N (--length M, or\n"
    "          --range A-B: bytes A to B inclusive) to standard output\n"
    "  info    print what the index of FILE.gz holds\n";

}  // namespace

// Both strings are function-local statics built once, so the returned pointers stay valid for the
// rest of the run.
const char *short_options(bool stop_at_operand) {
    static const std::string plain = make_short_options(false);
    static const std::string stopping = make_short_options(true);
    return stop_at_operand ? stopping.c_str() : plain.c_str();
}

const struct option *long_options() {
    return table().data();
}

bool short_takes_argument(char letter) {
    const char *found = std::strchr(short_options(false), letter);
    // The colon itself is excluded because strchr would find the ':' markers in the string.
    // found[1] is ':' only when the letter takes an argument.
    return letter != ':' && found != nullptr && found[1] == ':';
}

bool long_takes_argument(const char *name) {
    const char *equals = std::strchr(name, '=');
    if (equals != nullptr)
        return false;  // the argument is in the same word
    const size_t length = std::strlen(name);
    // The comparison uses the given name's length, so an abbreviation such as "thr" matches
    // "threads". The result is true when any matching row takes an argument.
    for (const struct option &row : table()) {
        if (row.name != nullptr && std::strncmp(row.name, name, length) == 0 &&
            row.has_arg == required_argument)
            return true;
    }
    return false;
}

unsigned places_of(int code) {
    // Digit levels are taken only at the top level. Codes not in kTaken, refused ones included,
    // give 0 places.
    if (code >= '0' && code <= '9')
        return kTop;
    for (const Taken &row : kTaken) {
        if (row.code == code)
            return row.places;
    }
    return 0;
}

std::string option_name(int code) {
    if (code >= '0' && code <= '9')
        return std::string("-") + static_cast<char>(code);
    // Refused codes are checked first. Among taken rows the first match wins, so 'c' gives "-c
    // (--stdout)" rather than --to-stdout, and kFast gives "--fast".
    if (code >= kRefused && code < kRefused + static_cast<int>(kRefusedCount)) {
        const Refused &row = kRefusedOptions[code - kRefused];
        if (row.letter == 0)
            return std::string("--") + row.name;
        return std::string("-") + row.letter + " (--" + row.name + ")";
    }
    for (const Taken &row : kTaken) {
        if (row.code != code)
            continue;
        if (row.letter == 0)
            return std::string("--") + row.name;
        return std::string("-") + row.letter + " (--" + row.name + ")";
    }
    return "?";
}

std::string option_spelling(int code) {
    const std::string name = option_name(code);
    const size_t space = name.find(' ');
    // The name is cut at the first space: "-p (--threads)" becomes "-p", while "--fast" comes back
    // unchanged.
    return space == std::string::npos ? name : name.substr(0, space);
}

int code_of(int result) {
    // getopt returns a refused short option as its letter, which is mapped here to the same code
    // the long form gets. Any other result passes through unchanged.
    for (size_t i = 0; i < kRefusedCount; ++i) {
        if (kRefusedOptions[i].letter != 0 && kRefusedOptions[i].letter == result)
            return kRefused + static_cast<int>(i);
    }
    return result;
}

const char *refusal_of(int code) {
    // Codes outside the refused range give an empty string, never null.
    if (code < kRefused || code >= kRefused + static_cast<int>(kRefusedCount))
        return "";
    return kRefusedOptions[code - kRefused].reason;
}

void print_usage() {
    std::fputs(kUsage, stdout);
}

void print_version() {
    // The compression and library lines printed below depend only on whether EKGZ_HAVE_ISAL and
    // EKGZ_HAVE_LIBDEFLATE were defined at build time.
    std::printf("ekgz %s\n", EK_VERSION_STRING);
#if defined(EKGZ_HAVE_ISAL) && defined(EKGZ_HAVE_LIBDEFLATE)
    std::printf("compression: ISA-L at levels 1 and 2, libdeflate at 3 to 9, zlib at 0\n");
#elif defined(EKGZ_HAVE_ISAL)
    std::printf("compression: ISA-L at levels 1 and 2, zlib at 0 and 3 to 9\n");
#elif defined(EKGZ_HAVE_LIBDEFLATE)
    std::printf("compression: libdeflate at levels 1 to 9, zlib at 0\n");
#else
    std::printf("compression: zlib\n");
#endif
#ifdef EKGZ_HAVE_ISAL
    std::printf("ISA-L %d.%d.%d: built in (compression, reading, span decoding)\n",
                ISAL_MAJOR_VERSION, ISAL_MINOR_VERSION, ISAL_PATCH_VERSION);
#else
    std::printf("ISA-L: not built in (zlib reads)\n");
#endif
#ifdef EKGZ_HAVE_LIBDEFLATE
    std::printf("libdeflate %s: built in (compression)\n", EKGZ_LIBDEFLATE_VERSION);
#else
    std::printf("libdeflate: not built in\n");
#endif
    std::printf("License: MIT\n");
}
