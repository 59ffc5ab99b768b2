// The command line, read with the C library's getopt_long as gzip and pigz
// read theirs: combined short flags (-dc, -9k), options after file names,
// "--" before names that start with "-", and "-" for standard input.

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ek/ek_version.h"
#include "ekgz.h"
#include "messages.h"

namespace {

// Long options without a short letter.
enum LongOnly : int {
    kFast = 256,
    kBest,
    kProgressOn,
    kProgressOff,
    kSpacing,
    kFormat,
    kOffset,
    kLength,
    kRange,
    kBgzf,
};

constexpr const char *kShortOptions = "123456789cdfhiklo:p:qtvV";

constexpr struct option kLongOptions[] = {
    {"stdout", no_argument, nullptr, 'c'},
    {"to-stdout", no_argument, nullptr, 'c'},
    {"decompress", no_argument, nullptr, 'd'},
    {"uncompress", no_argument, nullptr, 'd'},
    {"force", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"index", no_argument, nullptr, 'i'},
    {"keep", no_argument, nullptr, 'k'},
    {"list", no_argument, nullptr, 'l'},
    {"output", required_argument, nullptr, 'o'},
    {"threads", required_argument, nullptr, 'p'},
    {"processes", required_argument, nullptr, 'p'},
    {"quiet", no_argument, nullptr, 'q'},
    {"test", no_argument, nullptr, 't'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"fast", no_argument, nullptr, kFast},
    {"best", no_argument, nullptr, kBest},
    {"progress", no_argument, nullptr, kProgressOn},
    {"no-progress", no_argument, nullptr, kProgressOff},
    {"spacing", required_argument, nullptr, kSpacing},
    {"format", required_argument, nullptr, kFormat},
    {"offset", required_argument, nullptr, kOffset},
    {"length", required_argument, nullptr, kLength},
    {"range", required_argument, nullptr, kRange},
    {"bgzf", no_argument, nullptr, kBgzf},
    {nullptr, 0, nullptr, 0},
};

constexpr const char *kUsage =
    "Usage: ekgz [OPTION]... [FILE]...\n"
    "       ekgz index [--spacing N] [--format ek|indexed_gzip] [-o INDEX] FILE.gz\n"
    "       ekgz cat (--offset N [--length M] | --range A-B) [--index] FILE.gz\n"
    "       ekgz info [--index] FILE.gz\n"
    "Compress or decompress FILEs (by default, compress in place, on every core).\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  -c, --stdout       write on standard output, keep original files\n"
    "  -d, --decompress   decompress\n"
    "  -f, --force        overwrite existing output files\n"
    "  -h, --help         give this help\n"
    "  -i, --index        also write the index beside the gzip file (FILE.gz.ekidx)\n"
    "  -k, --keep         keep (don't delete) input files\n"
    "  -l, --list         list compressed file contents\n"
    "  -p, --threads N    use N threads (default: the online CPUs)\n"
    "  -q, --quiet        suppress all warnings\n"
    "  -t, --test         test compressed file integrity\n"
    "  -v, --verbose      verbose mode\n"
    "  -V, --version      display version number\n"
    "  -1, --fast         compress faster\n"
    "  -9, --best         compress better\n"
    "      --bgzf         write BGZF (bgzip's blocked gzip) and its index FILE.gz.gzi\n"
    "      --progress     show a progress line on standard error\n"
    "      --no-progress  never show it (default: on a terminal, for long work)\n"
    "\n"
    "Subcommands:\n"
    "  index   build and save the index of FILE.gz (--spacing N[K|M|G],\n"
    "          --format ek|indexed_gzip, -o INDEX)\n"
    "  cat     write the uncompressed bytes from --offset N (--length M, or\n"
    "          --range A-B: bytes A to B inclusive) to standard output\n"
    "  info    print what the index of FILE.gz holds\n";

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

}  // namespace

int32_t online_cpus() {
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 1)
        return 1;
    return cpus > kMaxThreads ? kMaxThreads : static_cast<int32_t>(cpus);
}

int parse_command_line(int argc, char **argv, Options &options) {
    options.threads = online_cpus();
    int first = 1;
    bool subcommand = false;
    if (argc > 1) {
        const std::string word = argv[1];
        subcommand = true;
        if (word == "index")
            options.mode = Mode::index;
        else if (word == "cat")
            options.mode = Mode::cat;
        else if (word == "info")
            options.mode = Mode::info;
        else
            subcommand = false;
        if (subcommand)
            first = 2;
    }
    // getopt_long reads argv from its index 1: the subcommand stands in for
    // the program name.
    char **args = argv + (first - 1);
    const int count = argc - (first - 1);
    bool decompress = false;
    bool test = false;
    bool list = false;
    int64_t range_end = -1;
    optind = 1;
    opterr = 1;
    for (;;) {
        const int option = getopt_long(count, args, kShortOptions, kLongOptions, nullptr);
        if (option == -1)
            break;
        switch (option) {
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                options.level = option - '0';
                break;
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
                std::fputs(kUsage, stdout);
                return kExitOk;
            case 'i':
                options.index = true;
                break;
            case 'k':
                options.keep = true;
                break;
            case 'l':
                list = true;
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
            case 't':
                test = true;
                break;
            case 'v':
                options.verbosity = 2;
                break;
            case 'V':
                std::printf("ekgz %s\n", EK_VERSION_STRING);
                return kExitOk;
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
                options.spacing = parse_size(optarg);
                if (options.spacing < 0)
                    return bad_usage(std::string("invalid spacing '") + optarg + "'");
                break;
            case kFormat:
                if (std::strcmp(optarg, "ek") == 0)
                    options.format = IndexFormat::ek;
                else if (std::strcmp(optarg, "indexed_gzip") == 0)
                    options.format = IndexFormat::indexed_gzip;
                else
                    return bad_usage(std::string("unknown index format '") + optarg + "'");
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
            case kRange: {
                const char *dash = std::strchr(optarg, '-');
                const std::string start =
                    dash != nullptr ? std::string(optarg, static_cast<size_t>(dash - optarg)) : "";
                options.offset = parse_size(start.c_str());
                range_end = dash != nullptr ? parse_size(dash + 1) : -1;
                if (options.offset < 0 || range_end < options.offset)
                    return bad_usage(std::string("invalid range '") + optarg + "' (A-B, A <= B)");
                options.length = range_end - options.offset + 1;
                break;
            }
            default:
                std::fputs("Try 'ekgz --help' for more information.\n", stderr);
                return kExitError;
        }
    }
    for (int i = optind; i < count; ++i)
        options.files.emplace_back(args[i]);
    if (subcommand) {
        if (options.files.size() != 1)
            return bad_usage(std::string(argv[1]) + " takes one gzip file");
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
    if (options.spacing != 0 && (options.spacing < 64 * 1024 || options.spacing > (1LL << 30)))
        return bad_usage("the spacing must be 64K to 1G");
    return -1;
}
