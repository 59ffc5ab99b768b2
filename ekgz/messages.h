// What ekgz says on standard error, as gzip says it: "ekgz: FILE: text",
// in words, and the exit status classes (0 success, 1 error, 2 warning).
#ifndef EK_EKGZ_MESSAGES_H
#define EK_EKGZ_MESSAGES_H

#include <cstdint>
#include <string>

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitWarning = 2;

// The class of a run after two outcomes: an error outweighs a warning,
// which outweighs success.
[[nodiscard]] int worse_exit(int a, int b);

// Warnings are not printed after set_quiet(true) (-q); errors always are.
void set_quiet(bool quiet);

// "ekgz: FILE: text" (or "ekgz: text" for an empty file name), one line.
// Each returns its exit status class.
int say_error(const std::string &file, const std::string &text);
int say_warning(const std::string &file, const std::string &text);

// -v's line for a file done, as gzip prints it: "FILE:\t 53.5% -- replaced
// with TARGET", or "created TARGET" when the file is kept (the share of the
// uncompressed size saved, a gzip member's 18 bytes of header and trailer
// left out; "stdout" for standard output).
void say_ratio(const std::string &file, int64_t compressed, int64_t uncompressed,
               const std::string &target, bool kept);

// The text of a system call's failure (errno), as strerror gives it.
[[nodiscard]] std::string system_text(int error_number);

// Where a reading failure came: the status a read returned, the decoder's
// own error number (ek_stream_error), and the byte it happened at (of the
// compressed file when `compressed`, else of the uncompressed data).
struct ReadFailure {
    int32_t status = 0;
    int32_t decoder_error = 0;
    int64_t at_byte = 0;
    bool compressed = true;
    bool isal = false;  // the decoder error is ISA-L's, else zlib's
};

// A reading failure in words: "unexpected end of file", "invalid compressed
// data -- CRC mismatch at byte N", "not in gzip format", ...
[[nodiscard]] std::string read_failure_text(const ReadFailure &failure);

// Any other library status in words.
[[nodiscard]] std::string status_text(int32_t status);

#endif  // EK_EKGZ_MESSAGES_H
