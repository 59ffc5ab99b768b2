// The ekgz program: gzip's command line over the library's parallel writer,
// indexed and parallel readers.

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ekgz.h"
#include "files.h"
#include "messages.h"

namespace {

// The files of a run under -r: each directory given becomes the files under
// it, those a run would pass over (compressed files when compressing, files
// without a compressed suffix otherwise) left out without a word, as gzip
// does.
std::vector<std::string> walk_directories(const Options &options) {
    std::vector<std::string> files;
    for (const std::string &given : options.files) {
        struct stat info {};
        if (given == "-" || lstat(given.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            files.push_back(given);
            continue;
        }
        for (const std::string &file : files_under(given)) {
            const bool compressed = !compressed_suffix(file, options.suffix).empty();
            if (compressed == (options.mode != Mode::compress))
                files.push_back(file);
        }
    }
    return files;
}

}  // namespace

int ekgz_main(int argc, char **argv) {
    Options options;
    const int parsed = parse_command_line(argc, argv, options);
    if (parsed >= 0)
        return parsed;
    set_quiet(options.verbosity == 0);
    int result = kExitOk;
    bool first = true;
    if (options.recursive)
        options.files = walk_directories(options);
    for (const std::string &file : options.files) {
        int status = kExitOk;
        switch (options.mode) {
            case Mode::compress:
                status = compress_file(options, file);
                break;
            case Mode::decompress:
            case Mode::test:
                status = decompress_file(options, file);
                break;
            case Mode::list:
                status = list_file(options, file, first);
                first = false;
                break;
            case Mode::index:
                status = index_file(options, file);
                break;
            case Mode::cat:
                status = cat_file(options, file);
                break;
            case Mode::info:
                status = info_file(options, file);
                break;
        }
        result = worse_exit(result, status);
    }
    if (options.mode == Mode::list && options.files.size() > 1)
        list_totals();
    return result;
}

int main(int argc, char **argv) {
    return ekgz_main(argc, argv);
}
