// The index beside a gzip file read through ek_gzfile: loaded, checked once
// when it lacks span CRCs, and saved back with them (gzfile_handle.h).

#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_os.h"
#include "gzfile_handle.h"
#include "gzfile_temp.h"

namespace ek::gzfile {
namespace {

// The index just loaded holds spans without a CRC-32 (saved after a read
// through a member chain, or converted from another format): verifies it
// once, so that every read through it is checked, and saves the verified
// index over the old one, so that this is paid once. An index the file does
// not match is dropped (the reader starts again without one); one that
// cannot be saved is used all the same.
[[nodiscard]] int32_t verify_index(ek_gzfile *f) {
    int64_t unchecked = 0;
    if (ek_stream_gzindex_get_prop_int64(f->gz, EK_STREAM_PROP_INDEX_UNCHECKED, &unchecked) !=
            EK_OK ||
        unchecked == 0) {
        set_note(f, EK_OK, "index %s used", f->index_path);
        return EK_OK;
    }
    (void)ek_stream_gzindex_set_progress(f->gz, f->progress, f->progress_context);
    const int32_t verified = ek_stream_gzindex_verify(f->gz);
    (void)ek_stream_gzindex_set_progress(f->gz, nullptr, nullptr);
    if (verified != EK_OK) {
        const int32_t closed = ek_stream_gzindex_close(f->gz);
        const int32_t reopened = ek_stream_gzindex_open(f->gz, nullptr, EK_OPEN_MODE_READ);
        (void)closed;
        set_note(f, verified == EK_CANCEL_ERROR ? EK_CANCEL_ERROR : EK_DATA_ERROR,
                 "index %s ignored: %s", f->index_path,
                 verified == EK_CANCEL_ERROR ? "its check was cancelled"
                                             : "the file does not match it (damaged or changed)");
        if (reopened != EK_OK)
            fail(f, "open", reopened);
        return reopened;
    }
    const int32_t saved = ek::gzfile::save_index(f->gz, f->index_path);
    set_note(f, EK_OK,
             saved == EK_OK ? "index %s used, checked against the file and saved with its "
                              "checksums%s"
                            : "index %s used and checked against the file (not saved: %s)",
             f->index_path, saved == EK_OK ? "" : ek_status_string(saved));
    return EK_OK;
}

}  // namespace

int32_t load_index(ek_gzfile *f) {
    ek_stream *source = ek_stream_os_create(nullptr);
    if (source == nullptr) {
        set_note(f, EK_MEM_ERROR, "index %s ignored: %s", f->index_path,
                 ek_status_string(EK_MEM_ERROR));
        return EK_OK;
    }
    if (ek_stream_os_open(source, f->index_path, EK_OPEN_MODE_READ) != EK_OK) {
        char buffer[128];
        set_note(f, EK_OPEN_ERROR, "no index used: %s cannot be opened (%s)", f->index_path,
                 describe_errno(ek_stream_os_error(source), buffer, sizeof buffer));
        ek_stream_os_delete(&source);
        return EK_OK;
    }
    const int32_t status = ek_stream_gzindex_import(f->gz, source);
    (void)ek_stream_os_close(source);
    ek_stream_os_delete(&source);
    switch (status) {
        case EK_OK:
            return verify_index(f);
        case EK_EXIST_ERROR:
            set_note(f, status, "index %s ignored: %s", f->index_path,
                     "it belongs to another file (size or fingerprint differ)");
            break;
        case EK_DATA_ERROR:
            set_note(f, status, "index %s ignored: %s", f->index_path,
                     "it is damaged or not an index");
            break;
        case EK_SUPPORT_ERROR:
            set_note(f, status, "index %s ignored: %s", f->index_path,
                     "its version is not one this library reads");
            break;
        default:
            set_note(f, status, "index %s ignored: %s", f->index_path, ek_status_string(status));
            break;
    }
    return EK_OK;
}

}  // namespace ek::gzfile
