/* The ek_ library: stackable byte streams, paths, OS services and crypto. */
#ifndef EK_H
#define EK_H

#include "ek/ek_base.h"
#include "ek/ek_crypt.h"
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
