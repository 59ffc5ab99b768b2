// The command line, read with the C library's getopt_long as gzip and pigz
// read theirs: combined short flags (-dc, -9k), options after file names,
// "--" before names that start with "-", and "-" for standard input. A scan
// first finds the subcommand (the first operand, when it names one) and the
// levels of more than one digit, which getopt would read digit by digit;
// then every option is checked against where it was given, so that an
// option out of its place ends the run before any file is touched.

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ek/ek_stream_gzindex.h"
#include "ekgz.h"
#include "messages.h"
#include "option_table.h"

namespace {

// A byte count with an optional K, M or G (binary) suffix; -1 when invalid.
int64_t parse_size(const char *text) {
    if (text == nullptr || *text == '\0' || *text == '-')
        return -1;
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text)
        return -1;
    unsigned shift = 0;
    switch (*end) {
        case '\0':
            break;
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            return -1;
    }
    if (*end != '\0' && end[1] != '\0')
        return -1;
    if (value > (static_cast<unsigned long long>(INT64_MAX) >> shift))
        return -1;
    return static_cast<int64_t>(value << shift);
}

int bad_usage(const std::string &text) {
    say_error("", text);
    std::fputs("Try 'ekgz --help' for more information.\n", stderr);
    return kExitError;
}

// What the scan before getopt_long finds.
struct Scan {
    int subcommand_at = 0;     // argv's index of the subcommand word; 0 for none
    std::string level_digits;  // a level of several digits ("-11"); empty for none
};

// The mode a subcommand word names; false for any other word.
bool subcommand_of(const char *word, Mode &mode) {
    if (std::strcmp(word, "index") == 0)
        mode = Mode::index;
    else if (std::strcmp(word, "cat") == 0)
        mode = Mode::cat;
    else if (std::strcmp(word, "info") == 0)
        mode = Mode::info;
    else
        return false;
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Walks the words as getopt_long will, options with their arguments
// skipped: the first operand names the subcommand when it is one (not after
// "--", which makes it a file name); runs of digits in a group of short
// options are a level of several digits.
Scan scan_words(int argc, char **argv) {
    Scan found;
    bool operand_seen = false;
    for (int i = 1; i < argc; ++i) {
        const char *word = argv[i];
        if (std::strcmp(word, "--") == 0)
            break;
        if (word[0] != '-' || word[1] == '\0') {
            Mode mode = Mode::compress;
            if (!operand_seen && subcommand_of(word, mode))
                found.subcommand_at = i;
            operand_seen = true;
            continue;
        }
        if (word[1] == '-') {
            if (long_takes_argument(word + 2))
                ++i;
            continue;
        }
        for (const char *c = word + 1; *c != '\0'; ++c) {
            if (is_digit(c[0]) && is_digit(c[1])) {
                const char *end = c;
                while (is_digit(*end))
                    ++end;
                if (found.level_digits.empty()) {
                    found.level_digits.assign(1, '-');
                    found.level_digits.append(c, static_cast<size_t>(end - c));
                }
                c = end - 1;
                continue;
            }
            if (short_takes_argument(*c)) {
                if (c[1] == '\0')
                    ++i;
                break;
            }
        }
    }
    return found;
}

// The refusal of a level of several digits, as pigz reads them.
int refuse_level(const std::string &level) {
    if (level == "-11")
        return bad_usage(
            "invalid compression level -11: pigz's zopfli compression is not built "
            "in; -9 gives ekgz's smallest output");
    return bad_usage("invalid compression level " + level + " (0 to 9)");
}

// What the run's options are checked against.
unsigned place_of(Mode mode) {
    switch (mode) {
        case Mode::index:
            return kIndex;
        case Mode::cat:
            return kCat;
        case Mode::info:
            return kInfo;
        default:
            return kTop;
    }
}

const char *subcommand_name(Mode mode) {
    switch (mode) {
        case Mode::index:
            return "index";
        case Mode::cat:
            return "cat";
        case Mode::info:
            return "info";
        default:
            return "";
    }
}

// Refuses an option given where it does not belong: an option of a
// subcommand at the top level, or a top-level option with a subcommand.
int refuse_misplaced(int code, Mode mode, bool subcommand) {
    const unsigned places = places_of(code);
    if (!subcommand) {
        const char *owner = (places & kCat) != 0     ? "cat"
                            : (places & kIndex) != 0 ? "index"
                                                     : "info";
        return bad_usage(option_name(code) + " is an option of the subcommand " + owner +
                         ": ekgz " + owner + " " + option_spelling(code) + " ... FILE.gz");
    }
    const char *name = subcommand_name(mode);
    return bad_usage(std::string(name) + " does not take " + option_name(code) + " (a file named " +
                     name + " is written ./" + name + ")");
}

// A spacing as --spacing gives it, within the index's range; an error
// naming the range otherwise.
int read_spacing(const char *text, int64_t &spacing) {
    spacing = parse_size(text);
    if (spacing < EK_STREAM_GZINDEX_MIN_SPACING || spacing > EK_STREAM_GZINDEX_MAX_SPACING)
        return bad_usage(std::string("invalid spacing '") + text + "' (64K to 1G)");
    return -1;
}

// --range A-B: bytes A to B inclusive. A B past what a size can hold is
// taken as the end of the data (cat warns when the range ends past it).
int read_range(const char *text, Options &options) {
    const char *dash = std::strchr(text, '-');
    const std::string start =
        dash != nullptr ? std::string(text, static_cast<size_t>(dash - text)) : "";
    options.offset = parse_size(start.c_str());
    const int64_t end = dash != nullptr ? parse_size(dash + 1) : -1;
    if (options.offset < 0 || end < options.offset)
        return bad_usage(std::string("invalid range '") + text + "' (A-B, A <= B)");
    options.length = end - options.offset;
    if (options.length < INT64_MAX)
        ++options.length;
    return -1;
}

}  // namespace

int32_t online_cpus() {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 1)
        return 1;
    return cpus > kMaxThreads ? kMaxThreads : static_cast<int32_t>(cpus);
}

int parse_command_line(int argc, char **argv, Options &options) {
    options.threads = online_cpus();
    const Scan found = scan_words(argc, argv);
    if (!found.level_digits.empty())
        return refuse_level(found.level_digits);
    const bool subcommand = found.subcommand_at != 0;
    if (subcommand)
        (void)subcommand_of(argv[found.subcommand_at], options.mode);
    // getopt_long reads the words without the subcommand's; its messages
    // name the program as "ekgz".
    std::vector<char *> words;
    char program[] = "ekgz";
    words.push_back(program);
    for (int i = 1; i < argc; ++i) {
        if (i != found.subcommand_at)
            words.push_back(argv[i]);
    }
    words.push_back(nullptr);
    const int count = static_cast<int>(words.size()) - 1;
    char **args = words.data();

    bool decompress = false;
    bool test = false;
    bool list = false;
    std::vector<int> seen;
    optind = 1;
    opterr = 1;
    for (;;) {
        const int option =
            code_of(getopt_long(count, args, short_options(false), long_options(), nullptr));
        if (option == -1)
            break;
        if (option == '?' || option == ':') {
            std::fputs("Try 'ekgz --help' for more information.\n", stderr);
            return kExitError;
        }
        if (option >= kRefused)
            return bad_usage(option_name(option) + " is not taken: " + refusal_of(option));
        seen.push_back(option);
        if (option >= '0' && option <= '9') {
            options.level = option - '0';
            continue;
        }
        switch (option) {
            case kFast:
                options.level = 1;
                break;
            case kBest:
                options.level = 9;
                break;
            case 'c':
                options.to_stdout = true;
                break;
            case 'd':
                decompress = true;
                break;
            case 'f':
                options.force = true;
                break;
            case 'h':
                print_usage();
                return kExitOk;
            case 'i':
                options.index = true;
                break;
            case 'I':
                options.index_file = optarg;
                if (options.index_file.empty())
                    return bad_usage("-I needs a file name");
                break;
            case 'k':
                options.keep = true;
                break;
            case 'l':
                list = true;
                break;
            case 'L':
            case 'V':
                print_version();
                return kExitOk;
            // The last of -n and -N wins, as in gzip.
            case 'N':
                options.restore_name = true;
                options.store_name = true;
                options.store_time = true;
                break;
            case 'n':
                options.restore_name = false;
                options.store_name = false;
                options.store_time = false;
                break;
            case 'm':  // pigz's --no-time and --time
                options.store_time = false;
                break;
            case 'M':
                options.store_time = true;
                break;
            case kSynchronous:  // every output is synced before it is renamed into place
                break;
            case 'o':
                options.output = optarg;
                break;
            case 'p': {
                const int64_t threads = parse_size(optarg);
                if (threads < 1 || threads > kMaxThreads)
                    return bad_usage(std::string("invalid thread count '") + optarg + "' (1 to " +
                                     std::to_string(kMaxThreads) + ")");
                options.threads = static_cast<int32_t>(threads);
                break;
            }
            case 'q':
                options.verbosity = 0;
                break;
            case 'r':
                options.recursive = true;
                break;
            case 'S':
                options.suffix = optarg;
                if (options.suffix.empty() || options.suffix.find('/') != std::string::npos)
                    return bad_usage(std::string("invalid suffix '") + optarg + "'");
                break;
            case 'b': {
                // pigz's unit: KiB.
                const int64_t kib = parse_size(optarg);
                if (kib < 32 || kib > 16384)
                    return bad_usage(std::string("invalid block size '") + optarg +
                                     "' (32 to 16384 KiB)");
                options.block_size = kib * 1024;
                break;
            }
            case 't':
                test = true;
                break;
            case 'v':
                options.verbosity = 2;
                break;
            case kProgressOn:
                options.progress = ProgressChoice::on;
                break;
            case kProgressOff:
                options.progress = ProgressChoice::off;
                break;
            case kBgzf:
                options.bgzf = true;
                break;
            case kSpacing:
                if (const int refused = read_spacing(optarg, options.spacing); refused >= 0)
                    return refused;
                break;
            case kFormat:
                if (std::strcmp(optarg, "ek") == 0)
                    options.format = IndexFormat::ek;
                else if (std::strcmp(optarg, "indexed_gzip") == 0)
                    options.format = IndexFormat::indexed_gzip;
                else
                    return bad_usage(std::string("unknown index format '") + optarg +
                                     "' (ek or indexed_gzip)");
                break;
            case kOffset:
                options.offset = parse_size(optarg);
                if (options.offset < 0)
                    return bad_usage(std::string("invalid offset '") + optarg + "'");
                break;
            case kLength:
                options.length = parse_size(optarg);
                if (options.length < 0)
                    return bad_usage(std::string("invalid length '") + optarg + "'");
                break;
            case kRange:
                if (const int refused = read_range(optarg, options); refused >= 0)
                    return refused;
                break;
            default:
                std::fputs("Try 'ekgz --help' for more information.\n", stderr);
                return kExitError;
        }
    }
    const unsigned place = place_of(options.mode);
    for (const int code : seen) {
        if ((places_of(code) & place) == 0)
            return refuse_misplaced(code, options.mode, subcommand);
    }
    for (int i = optind; i < count; ++i)
        options.files.emplace_back(args[i]);
    if (subcommand) {
        if (options.files.size() != 1)
            return bad_usage(std::string(subcommand_name(options.mode)) + " takes one gzip file");
        if (options.mode == Mode::cat && options.offset < 0)
            return bad_usage("cat needs --offset N or --range A-B");
        return -1;
    }
    if (list)
        options.mode = Mode::list;
    else if (test)
        options.mode = Mode::test;
    else if (decompress)
        options.mode = Mode::decompress;
    if (options.files.empty())
        options.files.emplace_back("-");
    if (!options.index_file.empty() && (options.files.size() > 1 || options.recursive))
        return bad_usage("-I names the index of one file; give one file with it");
    if (options.bgzf && options.block_size > 0)
        return bad_usage("--bgzf writes bgzip's 64 KiB blocks; -b does not go with it");
    return -1;
}
