// The options ekgz knows: those it takes, with the modes each belongs to,
// and those of gzip and pigz it refuses, each with what to use instead.
#ifndef EK_EKGZ_OPTION_TABLE_H
#define EK_EKGZ_OPTION_TABLE_H

#include <getopt.h>

#include <string>

// The codes getopt_long gives for options without a short letter; a
// refused option's code is kRefused plus its row in the refusal table.
enum OptionCode : int {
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
    kSynchronous,
    kRefused = 1000,
};

// Where an option may be given: a set of these bits.
enum Place : unsigned {
    kTop = 1,    // compression, -d, -t, -l
    kIndex = 2,  // the index subcommand
    kCat = 4,    // the cat subcommand
    kInfo = 8,   // the info subcommand
    kEverywhere = kTop | kIndex | kCat | kInfo,
};

// The short letters getopt_long reads ("+" first when `stop_at_operand`:
// the scan that finds the first operand).
[[nodiscard]] const char *short_options(bool stop_at_operand);
// The long options, ended by a row of zeros.
[[nodiscard]] const struct option *long_options();
// Whether the short letter `letter` takes an argument.
[[nodiscard]] bool short_takes_argument(char letter);
// Whether the long option named `name` (up to '=' or its end, or any
// unambiguous abbreviation of one) takes an argument.
[[nodiscard]] bool long_takes_argument(const char *name);

// Where the option with getopt code `code` may be given (0 for a refused
// option).
[[nodiscard]] unsigned places_of(int code);
// The option as the user knows it: "-c (--stdout)", "--offset".
[[nodiscard]] std::string option_name(int code);
// The option as typed: "-c", "--offset".
[[nodiscard]] std::string option_spelling(int code);
// The code of what getopt_long returned: a refused option's short letter
// becomes its refused code; anything else stays.
[[nodiscard]] int code_of(int result);
// Why a refused option (code from kRefused on) is not taken, and what to
// use instead.
[[nodiscard]] const char *refusal_of(int code);

// The help text and the version lines (with the compressors and readers
// built in).
void print_usage();
void print_version();

#endif  // EK_EKGZ_OPTION_TABLE_H
