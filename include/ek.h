/**
 * @file ek.h
 * @brief The ek_ library in one include: stackable byte streams, paths, OS
 * services and crypto.
 *
 * Includes every public header of libek and of the Zstandard module
 * (ek_stream_zstd.h, whose functions need ek_stream_zstd.o at link time).
 * The ISA-L reader's header, ek/ek_stream_isal.h, is not included: it belongs
 * to the separate library ek_isal.
 */
#ifndef EK_H
#define EK_H

#include "ek/ek_base.h"
#include "ek/ek_crypt.h"
#include "ek/ek_gzfile.h"
#include "ek/ek_gzindex_decoder.h"
#include "ek/ek_os.h"
#include "ek/ek_path.h"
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
