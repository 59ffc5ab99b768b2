# Third-party libraries, all from the distribution's -dev packages.
if(EK_STATIC)
  # A static program needs the archives, not the shared objects.
  set(ZLIB_USE_STATIC_LIBS ON)
  set(OPENSSL_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
find_package(Iconv REQUIRED)
find_package(Threads REQUIRED)

# libzstd ships no CMake package on Debian 12; find it directly.
find_path(ZSTD_INCLUDE_DIR zstd.h REQUIRED)
if(EK_STATIC)
  find_library(ZSTD_LIBRARY NAMES libzstd.a zstd REQUIRED)
else()
  find_library(ZSTD_LIBRARY NAMES zstd REQUIRED)
endif()
if(NOT TARGET zstd::libzstd)
  add_library(zstd::libzstd UNKNOWN IMPORTED)
  set_target_properties(zstd::libzstd PROPERTIES IMPORTED_LOCATION ${ZSTD_LIBRARY}
                                                 INTERFACE_INCLUDE_DIRECTORIES ${ZSTD_INCLUDE_DIR})
endif()

# pthreads, for the worker threads of the parallel gzip writer.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
