// Choosing the library objects: the parallel writer with zlib today; the
// ISA-L reader and span decoder where ek_isal is built, else the seekable
// reader and zlib.

#include "engines.h"

#include "ek/ek_base.h"
#include "ek/ek_gzindex_decoder.h"
#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_pgz.h"
#include "ek/ek_stream_zlib.h"

#ifdef EKGZ_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#include "ek/ek_stream_isal.h"
#endif

ek_stream *choose_compressor(const Options &options, ek_stream *index) {
    ek_stream *pgz = ek_stream_pgz_create(nullptr);
    if (pgz == nullptr)
        return nullptr;
    int32_t rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_COMPRESS_LEVEL, options.level);
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_THREADS, options.threads);
    if (rc == EK_OK && options.spacing > 0)
        rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_INDEX_SPACING, options.spacing);
    if (rc == EK_OK && index != nullptr)
        rc = ek_stream_pgz_set_index_target(pgz, index);
    if (rc != EK_OK)
        ek_stream_pgz_delete(&pgz);
    return pgz;
}

void delete_compressor(ek_stream **compressor) {
    ek_stream_pgz_delete(compressor);
}

ek_stream *open_sequential_reader(ek_stream *base, bool seekable) {
    ek_stream *reader = nullptr;
#ifdef EKGZ_HAVE_ISAL
    (void)seekable;
    if (ek_stream_isal_create(&reader) == nullptr)
        return nullptr;
    if (ek_stream_isal_open(reader, nullptr, EK_OPEN_MODE_READ) != EK_OK) {
        ek_stream_isal_delete(&reader);
        return nullptr;
    }
#else
    // The seekable reader reads every member; a pipe takes the deflate
    // stream, which reads one.
    if (seekable) {
        if (ek_stream_gzindex_create(&reader) == nullptr)
            return nullptr;
        (void)ek_stream_set_base(reader, base);
        if (ek_stream_gzindex_open(reader, nullptr, EK_OPEN_MODE_READ) != EK_OK)
            ek_stream_gzindex_delete(&reader);
        return reader;
    }
    // The window bits that make the deflate stream read gzip.
    constexpr int32_t kGzipWindow = 31;
    if (ek_stream_zlib_create(&reader) == nullptr)
        return nullptr;
    if (ek_stream_zlib_set_prop_int64(reader, EK_STREAM_PROP_COMPRESS_WINDOW, kGzipWindow) !=
            EK_OK ||
        ek_stream_zlib_open(reader, nullptr, EK_OPEN_MODE_READ) != EK_OK) {
        ek_stream_zlib_delete(&reader);
        return nullptr;
    }
#endif
    (void)ek_stream_set_base(reader, base);
    return reader;
}

void delete_sequential_reader(ek_stream **reader) {
    if (*reader == nullptr)
        return;
    (void)ek_stream_close(*reader);
    ek_stream_delete(reader);
}

ReadFailure sequential_failure(ek_stream *reader, int32_t status) {
    ReadFailure failure;
    failure.status = status;
    failure.decoder_error = ek_stream_error(reader);
    int64_t value = 0;
#ifdef EKGZ_HAVE_ISAL
    failure.isal = true;
    if (ek_stream_get_prop_int64(reader, EK_STREAM_PROP_TOTAL_IN, &value) == EK_OK)
        failure.at_byte = value;
#else
    failure.compressed = false;
    if (ek_stream_get_prop_int64(reader, EK_STREAM_PROP_TOTAL_OUT, &value) == EK_OK)
        failure.at_byte = value;
#endif
    return failure;
}

int64_t sequential_trailing_bytes(ek_stream *reader) {
    int64_t value = 0;
    if (ek_stream_get_prop_int64(reader, EK_STREAM_PROP_TRAILING_BYTES, &value) != EK_OK)
        return 0;
    return value;
}

int32_t choose_span_decoder(ek_stream *reader) {
#ifdef EKGZ_HAVE_ISAL
    return ek_stream_gzindex_set_decoder(reader, ek_gzindex_decoder_isal());
#else
    (void)reader;
    return EK_OK;
#endif
}
