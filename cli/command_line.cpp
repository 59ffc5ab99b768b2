// The command line: banner, argument echo, options up to the first file
// argument, then one run of the driver.

#include <cstdio>

#include "ek/ek_base.h"
#include "wendle.h"

namespace {

constexpr const char *kUsage =
    "Usage: wendle [-x] [-d] [-0 to -9] [files]\n\n"
    "  -x  Extract file\n"
    "  -d  Destination directory\n"
    "  -0  Store only\n"
    "  -1  Compress faster\n"
    "  -9  Compress better\n";

// Exactly the two cases of an ASCII letter.
[[nodiscard]] bool is_letter(char c, char lower) {
    // Setting bit 0x20 folds case: 'X' (0x58) becomes 0x78, which equals 'x'.
    return (c | 0x20) == lower;
}

int32_t report_unsupported() {
    std::puts("Feature not supported");
    return EK_SUPPORT_ERROR;
}

}  // namespace

int32_t wendle_print_banner() {
    std::printf("Wendle %s - https://wendle.dev\n", kWendleVersion);
    std::puts("---------------------------------------------------");
    return 0;
}

int32_t wendle_print_usage() {
    std::puts(kUsage);  // the text ends in a line feed, so a blank line follows
    return 0;
}

int wendle_main(int argc, char **argv) {
    wendle_print_banner();
    if (argc == 1)
        return wendle_print_usage();
    // With no arguments at all, not even a program name, a blank line is printed before the usage.
    if (argc < 1) {
        std::putchar('\n');
        return wendle_print_usage();
    }

    const char *destination = nullptr;
    uint8_t operation = kWendleCompress;
    int16_t level = -1;
    int32_t unsupported = EK_OK;

    // Each argument is echoed. The first one without a leading dash ends parsing and is converted
    // with the options seen so far, and later arguments are never looked at.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        std::printf("%s ", arg);
        if (arg[0] != '-') {
            std::putchar('\n');
            if (unsupported != EK_OK)
                return report_unsupported();
            return wendle_convert_file(arg, destination, operation, level);
        }
        const char option = arg[1];
        if (option >= '0' && option <= '9') {
            // A later digit option replaces an earlier one; with none, level stays at -1.
            level = static_cast<int16_t>(option - '0');
        } else if (is_letter(option, 'x')) {
            operation = kWendleExtract;
        } else if (is_letter(option, 'd')) {
            // -d takes the next argument as the destination; without one it is flagged as
            // unsupported.
            if (i + 1 < argc) {
                destination = argv[++i];
                std::printf("%s ", destination);
            } else {
                unsupported = EK_SUPPORT_ERROR;
            }
        } else {
            // An unknown option does not stop parsing; it is reported when a file argument or the
            // end of the arguments is reached.
            unsupported = EK_SUPPORT_ERROR;
        }
    }

    std::putchar('\n');
    if (unsupported != EK_OK)
        return report_unsupported();
    // With only options and no file, the usage is printed and 0 is returned.
    return wendle_print_usage();
}
