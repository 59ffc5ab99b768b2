// The few things the programs need from the library's stream records beyond
// their functions, each behind one helper that says why the programs need it.
// Nothing else in the programs looks inside a stream record.
#ifndef EK_TOOLKIT_STREAM_ACCESS_H
#define EK_TOOLKIT_STREAM_ACCESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ek/ek_stream.h"

// The C library file behind the file stream `file_stream`, or null while it
// is closed. A program asks it whether the source and the target are one file
// and for the source's permission bits, and it syncs the target's data to
// disk before the target replaces the old file; the stream offers neither.
[[nodiscard]] FILE *tool_file_of(ek_stream *file_stream);

// Makes the open `file` the file of the closed file stream `file_stream`, as
// if the stream had opened it. A program creates its pending target itself
// (exclusively, under a fresh name, with chosen permissions), which opening
// the stream by name cannot do.
void tool_adopt_file(ek_stream *file_stream, FILE *file);

// Bytes a reading deflate stream took from its base but has not inflated.
struct UnreadInput {
    const uint8_t *bytes;
    size_t size;
};

// Once a member has ended, these are the first bytes after it: the deflate
// stream reads its base ahead in large pieces. Where the base cannot be taken
// back (a pipe), wendle continues from them to find what follows the
// member. Valid until the deflate stream is next read, opened or deleted.
[[nodiscard]] UnreadInput tool_unread_input(ek_stream *deflate);

#endif  // EK_TOOLKIT_STREAM_ACCESS_H
