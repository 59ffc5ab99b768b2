// The programs' only look inside the library's stream records.

#include "stream_access.h"

#include "ek/ek_stream_os.h"
#include "ek/ek_stream_zlib.h"

FILE *tool_file_of(ek_stream *file_stream) {
    // Reads the handle field directly, so file_stream must have been made as an OS file stream
    // record.
    return reinterpret_cast<ek_stream_os *>(file_stream)->handle;
}

void tool_adopt_file(ek_stream *file_stream, FILE *file) {
    reinterpret_cast<ek_stream_os *>(file_stream)->handle = file;
}

UnreadInput tool_unread_input(ek_stream *deflate) {
    const z_stream &zs = reinterpret_cast<ek_stream_zlib *>(deflate)->zstream;
    // With no input pointer yet, an empty range is returned and avail_in is ignored.
    if (zs.next_in == nullptr)
        return {nullptr, 0};
    return {zs.next_in, zs.avail_in};
}
