// Extraction of every member of a gzip file.
#ifndef WENDLE_CLI_MEMBERS_H
#define WENDLE_CLI_MEMBERS_H

#include <cstdint>

#include "ek/ek_stream.h"

// Inflates every gzip member of the open file stream `source` through the
// created deflate stream `deflate` (window bits set, not open) into `target`.
// Input after the last member that begins no member is ignored with a
// warning. Returns EK_OK, or the failure after printing its line: the copy's
// EK_STREAM_ERROR for corrupt or truncated data, or the source's seek or read
// error. The caller closes `deflate` afterwards.
[[nodiscard]] int32_t wendle_extract_members(ek_stream *target, ek_stream *deflate,
                                             ek_stream *source, const char *source_path);

#endif  // WENDLE_CLI_MEMBERS_H
