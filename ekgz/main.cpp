// The ekgz program: gzip's command line over the library's parallel writer,
// indexed and parallel readers.

#include <cstdio>

#include "ekgz.h"
#include "messages.h"

int ekgz_main(int argc, char **argv) {
    Options options;
    const int parsed = parse_command_line(argc, argv, options);
    if (parsed >= 0)
        return parsed;
    set_quiet(options.verbosity == 0);
    int result = kExitOk;
    bool first = true;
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
