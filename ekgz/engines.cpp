// Choosing the library objects: the parallel writer with the fastest block
// compressor built in whose output stays near pigz's size at the level; the
// ISA-L reader and span decoder where ek_isal is built, else the seekable
// reader and zlib.

#include "engines.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>

#include "ek/ek_base.h"
#include "ek/ek_gzindex_decoder.h"
#include "ek/ek_pgz_compressor.h"
#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_pgz.h"
#include "ek/ek_stream_zlib.h"

#ifdef EKGZ_HAVE_ISAL
#include "ek/ek_gzindex_isal.h"
#include "ek/ek_pgz_isal.h"
#include "ek/ek_stream_isal.h"
#endif
#ifdef EKGZ_HAVE_LIBDEFLATE
#include "ek/ek_pgz_libdeflate.h"
#endif

namespace {

// A block compressor, its own level for one of gzip's levels, and the block
// size it works best with (0: the writer's own).
struct Compressor {
    const ek_pgz_compressor *table;
    int32_t level;
    int64_t block_size;
};

// Blocks of a table that starts every block afresh: at 1 MiB the lost
// dictionary at each start costs under 1% of the size, where at the
// writer's 128 KiB it costs up to 4% on text.
constexpr int64_t kIndependentBlock = 1024 * 1024;

// The fastest table built in whose output stays within 3% of pigz's size at
// the same level, measured on text, binaries and FASTQ reads: ISA-L's levels
// 2 and 3 for gzip's 1 and 2 (its level 1 is 3% larger on binaries), and
// libdeflate at the same level above (within 1% of pigz in 1 MiB members,
// which are standard gzip that every reader takes). zlib where neither is
// built. Level 0 stores: zlib's stored blocks (ISA-L's level 0 compresses).
Compressor compressor_for(int32_t level) {
    if (level == 0)
        return {ek_pgz_compressor_zlib(), 0, 0};
#ifdef EKGZ_HAVE_ISAL
    if (level <= 2)
        return {ek_pgz_compressor_isal(), level + 1, 0};
#endif
#ifdef EKGZ_HAVE_LIBDEFLATE
    if (level >= 1 && level <= 9)
        return {ek_pgz_compressor_libdeflate(), level, kIndependentBlock};
#endif
    return {ek_pgz_compressor_zlib(), level, 0};
}

}  // namespace

ek_stream *choose_compressor(const Options &options, ek_stream *index, const std::string &name,
                             int64_t mtime) {
    ek_stream *pgz = ek_stream_pgz_create(nullptr);
    if (pgz == nullptr)
        return nullptr;
    const Compressor compressor = compressor_for(options.level);
    // A table that cannot go on from the block before writes a member per
    // block.
    const bool one_member = (compressor.table->caps & EK_PGZ_CAP_CONTINUE) != 0;
    const int64_t members = options.bgzf ? EK_PGZ_BGZF
                            : one_member ? EK_PGZ_ONE_MEMBER
                                         : EK_PGZ_INDEPENDENT;
    int32_t rc = ek_stream_pgz_set_compressor(pgz, compressor.table);
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_MEMBERS, members);
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_COMPRESS_LEVEL, compressor.level);
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_THREADS, options.threads);
    // -b's blocks, else the table's own.
    const int64_t block_size = options.block_size > 0 ? options.block_size : compressor.block_size;
    if (rc == EK_OK && block_size > 0 && !options.bgzf)
        rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_BLOCK_SIZE, block_size);
    if (rc == EK_OK && options.spacing > 0)
        rc = ek_stream_pgz_set_prop_int64(pgz, EK_STREAM_PROP_INDEX_SPACING, options.spacing);
    if (rc == EK_OK && index != nullptr)
        rc = options.bgzf ? ek_stream_pgz_set_gzi_target(pgz, index)
                          : ek_stream_pgz_set_index_target(pgz, index);
    if (rc == EK_OK)
        rc = ek_stream_pgz_set_name_time(pgz, name.c_str(), mtime);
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

namespace {

// The CPUs this process may run on (its affinity mask), or the online ones
// when the mask cannot be read.
int32_t allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return online_cpus();
    const int count = CPU_COUNT(&set);
    return count < 1 ? 1 : count;
}

// The threads of the whole machine ready to run now, this one included
// (the load average's fourth field); -1 when it cannot be read. The load
// average reacts within a minute; this sees a busy program started just
// before.
int32_t running_now() {
    FILE *f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr)
        return -1;
    double one = 0;
    double five = 0;
    double fifteen = 0;
    int running = -1;
    int total = 0;
    if (std::fscanf(f, "%lf %lf %lf %d/%d", &one, &five, &fifteen, &running, &total) != 5)
        running = -1;
    std::fclose(f);
    return running;
}

}  // namespace

int32_t usable_threads(int32_t wanted) {
    double load = 0;
    if (wanted <= 1 || getloadavg(&load, 1) != 1)
        return wanted < 1 ? 1 : wanted;
    const double cpus = static_cast<double>(allowed_cpus());
    double free_cpus = cpus - load;
    const int32_t running = running_now();
    if (running > 0 && cpus - (running - 1) < free_cpus)
        free_cpus = cpus - (running - 1);
    if (free_cpus < 1.5)
        return 1;
    const auto free_count = static_cast<int32_t>(free_cpus + 0.5);
    return wanted < free_count ? wanted : free_count;
}

int32_t choose_span_decoder(ek_stream *reader) {
#ifdef EKGZ_HAVE_ISAL
    const int32_t status = ek_stream_gzindex_set_decoder(reader, ek_gzindex_decoder_isal());
    if (status != EK_OK)
        return status;
    return ek_stream_gzindex_set_run_decoder(reader, ek_gzindex_run_decoder_isal());
#else
    (void)reader;
    return EK_OK;
#endif
}
