# Cross-compiling for Android on 64-bit ARM (arm64-v8a) with the Android NDK:
# a thin wrapper over the NDK's own toolchain file with this project's
# choices. Use it as
#   cmake -B build/android -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/android-arm64.cmake \
#         -DANDROID_NDK=/path/to/android-ndk -DEK_STATIC=ON \
#         -DEK_BUILD_TESTS=OFF -DEK_BUILD_BENCH=OFF \
#         -DEK_ANDROID_DEPS=/path/to/arm64-v8a/prefix
# ANDROID_NDK may also come from the environment (ANDROID_NDK_HOME or
# ANDROID_NDK_ROOT). EK_ANDROID_DEPS is a prefix (include/, lib/) holding
# libzstd, OpenSSL's libcrypto and, below API 28, GNU libiconv, built for
# arm64-v8a; zlib comes with the NDK.

if(NOT ANDROID_NDK)
  if(DEFINED ENV{ANDROID_NDK_HOME})
    set(ANDROID_NDK $ENV{ANDROID_NDK_HOME})
  elseif(DEFINED ENV{ANDROID_NDK_ROOT})
    set(ANDROID_NDK $ENV{ANDROID_NDK_ROOT})
  endif()
endif()
if(NOT ANDROID_NDK OR NOT EXISTS "${ANDROID_NDK}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR "Set ANDROID_NDK (or ANDROID_NDK_HOME) to the Android NDK's folder")
endif()

set(ANDROID_ABI arm64-v8a CACHE STRING "Android ABI")
# Android 7.0; bionic's own iconv only comes with API 28 (Android 9).
set(ANDROID_PLATFORM 24 CACHE STRING "Lowest Android API level")
# No libc++_shared.so to ship next to the program.
set(ANDROID_STL c++_static CACHE STRING "Android C++ library")

include("${ANDROID_NDK}/build/cmake/android.toolchain.cmake")

if(EK_ANDROID_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${EK_ANDROID_DEPS}")
  set(OPENSSL_ROOT_DIR "${EK_ANDROID_DEPS}")
endif()
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)
