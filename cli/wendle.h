// The wendle tool: command line, driver, and the pieces the driver uses to
// name its target and to write it without ever leaving a damaged file.
#ifndef WENDLE_CLI_WENDLE_H
#define WENDLE_CLI_WENDLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ek/ek_stream.h"
#include "ek/ek_version.h"
#include "safe_target.h"

// The version the banner gives: the tool's own, which scripts read from its
// first line. It stays put while the library's version (EK_VERSION_STRING)
// moves with what the library adds.
inline constexpr const char *kWendleVersion = "3.0.3";

// Operations of a run.
inline constexpr uint8_t kWendleCompress = 1;
inline constexpr uint8_t kWendleExtract = 2;

// The whole tool: prints the banner, echoes and reads the options up to the
// first file argument, and runs the driver on it. `main` returns its result.
int32_t wendle_main(int argc, char **argv);

int32_t wendle_print_banner();
int32_t wendle_print_usage();

// Compresses `source` into `source`.gz, or (kWendleExtract) inflates every
// gzip member of `source` into the source's file name without its last
// extension, in `destination` or in the current directory. Prints its
// progress and outcome; returns 0 or a negative status.
int32_t wendle_convert_file(const char *source, const char *destination, uint8_t operation,
                            int16_t level);

// Builds the target path of a run into `target` (kTargetCapacity bytes).
// EK_BUF_ERROR, with `target` left empty, when the whole path would not fit.
[[nodiscard]] int32_t wendle_make_target(char *target, const char *source, const char *destination,
                                         uint8_t operation);

// Writes a fresh name for a pending file of wendle into `name` (`size`
// bytes, at least kPendingNameCapacity): tool_pending_name with the prefix
// ".wendle-".
[[nodiscard]] bool wendle_pending_name(char *name, size_t size);

#endif  // WENDLE_CLI_WENDLE_H
