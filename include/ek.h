/**
 * @file ek.h
 * @brief The ek_ library in one include: stackable byte streams, paths, OS
 * services and crypto.
 *
 * Includes every public header of libek and of the Zstandard module
 * (ek_stream_zstd.h, whose functions need ek_stream_zstd.o at link time).
 * The ISA-L headers (ek/ek_stream_isal.h, ek/ek_gzindex_isal.h,
 * ek/ek_pgz_isal.h) and the libdeflate one (ek/ek_pgz_libdeflate.h) are not
 * included: they belong to the separate libraries ek_isal and ek_libdeflate.
 */
#ifndef EK_H
#define EK_H

#include "ek/ek_base.h"
#include "ek/ek_crypt.h"
#include "ek/ek_gzfile.h"
#include "ek/ek_gzindex_decoder.h"
#include "ek/ek_gzindex_join.h"
#include "ek/ek_os.h"
#include "ek/ek_path.h"
#include "ek/ek_pgz_compressor.h"
#include "ek/ek_stream.h"
#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_mem.h"
#include "ek/ek_stream_os.h"
#include "ek/ek_stream_pgz.h"
#include "ek/ek_stream_raw.h"
#include "ek/ek_stream_value.h"
#include "ek/ek_stream_zlib.h"
#include "ek/ek_stream_zstd.h"
#include "ek/ek_version.h"

#endif /* EK_H */
