# Cross-compiling for 64-bit ARM Linux with Debian's cross toolchain
# (gcc-aarch64-linux-gnu, g++-aarch64-linux-gnu) and the arm64 multiarch
# -dev packages of zlib, libzstd and OpenSSL; `scripts/setup.sh cross`
# installs them. Programs built with it run here under qemu-aarch64-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(EK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${EK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${EK_CROSS_TRIPLE}-g++)
# The zstd module is combined with `ld -r`, which must be the target's ld.
find_program(CMAKE_LINKER NAMES ${EK_CROSS_TRIPLE}-ld REQUIRED)
find_program(CMAKE_AR NAMES ${EK_CROSS_TRIPLE}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${EK_CROSS_TRIPLE}-ranlib REQUIRED)
find_program(CMAKE_NM NAMES ${EK_CROSS_TRIPLE}-nm)
find_program(CMAKE_OBJDUMP NAMES ${EK_CROSS_TRIPLE}-objdump)
find_program(CMAKE_STRIP NAMES ${EK_CROSS_TRIPLE}-strip)

# Libraries come from the multiarch folder /usr/lib/aarch64-linux-gnu (and the
# cross C library from /usr/aarch64-linux-gnu); headers from /usr/include,
# which the multiarch packages share, with the arm64 configuration headers
# under /usr/include/aarch64-linux-gnu. Programs are found on the host.
set(CMAKE_LIBRARY_ARCHITECTURE ${EK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${EK_CROSS_TRIPLE} /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# /usr is a root as well, so the host's library folder must be named to be
# left out; and pkg-config (which FindOpenSSL asks first) must read the arm64
# package files, not the host's.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${EK_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The static archives of the dependencies, for a fully static program.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)

# Programs that CMake's checks build, and the tests that ctest runs in this
# build, are run through the emulator (-L: where qemu finds the arm64 loader
# and libraries of a program that is not static).
find_program(EK_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(EK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EK_QEMU_AARCH64} -L /usr/${EK_CROSS_TRIPLE})
endif()
