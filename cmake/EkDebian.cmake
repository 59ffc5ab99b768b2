# Debian packages through CPack, from a shared build (-DBUILD_SHARED_LIBS=ON,
# as the release preset is): `cpack -G DEB` in the build folder gives
#   libek3     the shared libraries (libek.so.3; libek_isal.so.3 and
#              libek_libdeflate.so.3 where built)
#   libek-dev  headers, static archives, the zstd object, the CMake package and
#              the pkg-config files; depends on libek3 and the -dev packages
#              the consumers of those files need
#   wendle     the program wendle and its manual page
#   ekgz       the program ekgz and its manual page: a package of the name a
#              user types (`apt install ekgz`), so that gzip's and pigz's
#              users find it where they look, and take wendle only if they
#              want it
#   python3-ek the Python binding `import ek` (python/), where it is built
# Each package carries the copyright file (DEP-5, MIT), a changelog made
# from CHANGELOG.md and a README that points at the installed files
# (cmake/debian/README.in) in /usr/share/doc/<package>/, and libek-dev the
# HTML reference, the examples and the index file format there; those are
# installed only for the packages (EXCLUDE_FROM_ALL), the plain install gets
# LICENSE, README.md and CHANGELOG.md in its doc folder. No package has
# maintainer scripts or conffiles, so removing one leaves nothing behind
# in dpkg's database (no "rc" state).
if(NOT BUILD_SHARED_LIBS OR NOT PROJECT_IS_TOP_LEVEL)
  # A static build has no shared library to put into libek3; a project that
  # includes ek packages itself.
  return()
endif()

set(ek_deb_runtime libek${PROJECT_VERSION_MAJOR})
set(ek_deb_dev libek-dev)
set(ek_deb_tool wendle)
set(ek_deb_ekgz ekgz)
set(ek_deb_python python3-ek)
set(ek_deb_components runtime dev tool ekgz)
if(TARGET ek_python)
  list(APPEND ek_deb_components python)
endif()

# The copyright file and a native package's changelog, per package: the
# changelog is made from CHANGELOG.md (cmake/debian/changelog.cmake) and
# compressed reproducibly (gzip -n).
set(EK_DEB_MAINTAINER "ek and wendle authors <maintainers@example.org>"
    CACHE STRING "The Maintainer of the Debian packages: name <address>")
set(ek_deb_staging ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${ek_deb_staging}/copyright @ONLY)
set(EK_DEB_MULTIARCH "${CMAKE_LIBRARY_ARCHITECTURE}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/README.in ${ek_deb_staging}/README @ONLY)
foreach(component IN LISTS ek_deb_components)
  set(package ${ek_deb_${component}})
  set(folder ${ek_deb_staging}/${package})
  add_custom_command(
    OUTPUT ${folder}/changelog.gz
    COMMAND
      ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${folder}/changelog
      -DPACKAGE=${package} -DVERSION=${PROJECT_VERSION} "-DMAINTAINER=${EK_DEB_MAINTAINER}" -P
      ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.cmake
    COMMAND gzip -n -9 -f ${folder}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian/changelog.cmake
    VERBATIM)
  list(APPEND ek_deb_changelogs ${folder}/changelog.gz)
  install(FILES ${ek_deb_staging}/copyright ${folder}/changelog.gz ${ek_deb_staging}/README
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
add_custom_target(ek_deb_changelogs ALL DEPENDS ${ek_deb_changelogs})
# `cmake --install --component python` after building the module alone (as
# the README has it) installs its changelog too: it is made with the module.
if(TARGET ek_python)
  add_dependencies(ek_python ek_deb_changelogs)
endif()

# libek-dev carries what a programmer reads: the HTML reference of the
# headers (docs/), the examples' sources and the index file format.
set(ek_deb_dev_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ek_deb_dev})
if(EK_REFERENCE_HTML_DIR)
  install(DIRECTORY ${EK_REFERENCE_HTML_DIR}/ DESTINATION ${ek_deb_dev_doc}/html COMPONENT dev
          EXCLUDE_FROM_ALL)
else()
  message(WARNING "Doxygen not found: the package ${ek_deb_dev} will lack the HTML reference")
endif()
file(GLOB ek_example_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.c)
install(FILES ${ek_example_sources} DESTINATION ${ek_deb_dev_doc}/examples COMPONENT dev
        EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/gzindex-format.md
        DESTINATION ${ek_deb_dev_doc} COMPONENT dev EXCLUDE_FROM_ALL)

# The manual page compressed, as Debian ships them.
if(TARGET wendle)
  add_custom_command(OUTPUT ${EK_MANUAL_PAGE}.gz
                     COMMAND gzip -n -9 -f -k ${EK_MANUAL_PAGE}
                     DEPENDS ${EK_MANUAL_PAGE} VERBATIM)
  add_custom_target(ek_deb_manual ALL DEPENDS ${EK_MANUAL_PAGE}.gz)
  install(FILES ${EK_MANUAL_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT tool EXCLUDE_FROM_ALL)
endif()
if(TARGET ekgz)
  add_custom_command(OUTPUT ${EKGZ_MANUAL_PAGE}.gz
                     COMMAND gzip -n -9 -f -k ${EKGZ_MANUAL_PAGE}
                     DEPENDS ${EKGZ_MANUAL_PAGE} VERBATIM)
  add_custom_target(ekgz_deb_manual ALL DEPENDS ${EKGZ_MANUAL_PAGE}.gz)
  install(FILES ${EKGZ_MANUAL_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ekgz EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME ek)
set(CPACK_PACKAGE_VENDOR "the ek and wendle authors")
set(CPACK_PACKAGE_CONTACT "${EK_DEB_MAINTAINER}")
# Each package's first description line is its own synopsis, not the project's.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ek_deb_components})
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# wendle needs libek.so.3 of this build, which no installed package provides
# yet; its package dependency comes from the component's (runtime) instead.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ek_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The loader's cache is refreshed by dpkg's ldconfig trigger. CPack gives a
# package with a library in /usr/lib a postinst and a postrm calling
# ldconfig, and a package with a postrm stays in dpkg's "rc" state after
# removal: they are taken out of the packages once made.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/drop_scripts.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "stackable byte streams, paths, OS services and crypto (shared library)
The ek library: file, deflate (gzip), parallel gzip, Zstandard and counting
streams that stack on each other, little-endian integer I/O, path utilities,
POSIX wrappers and crypto over OpenSSL libcrypto, behind a C interface.
This package holds the shared library libek.so.${PROJECT_VERSION_MAJOR} and, where they were built,
the ISA-L gzip reader libek_isal.so.${PROJECT_VERSION_MAJOR} and the libdeflate block
compressor libek_libdeflate.so.${PROJECT_VERSION_MAJOR}.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${ek_deb_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(ek_deb_dev_depends "zlib1g-dev, libssl-dev, libzstd-dev")
if(TARGET ek_isal)
  string(APPEND ek_deb_dev_depends ", libisal-dev")
endif()
if(TARGET ek_libdeflate)
  string(APPEND ek_deb_dev_depends ", libdeflate-dev")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${ek_deb_dev_depends}")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "stackable byte streams, paths, OS services and crypto (development files)
The ek library: file, deflate (gzip), parallel gzip, Zstandard and counting
streams that stack on each other, little-endian integer I/O, path utilities,
POSIX wrappers and crypto over OpenSSL libcrypto, behind a C interface.
This package holds the headers, the static archives, the Zstandard stream
object ek_stream_zstd.o, the CMake package (find_package(ek)) and the
pkg-config files ek, ek-zstd, ek-isal and ek-libdeflate.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${ek_deb_tool})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "compresses one file into gzip or extracts one gzip file
wendle writes file.gz beside a file, or extracts every member of a gzip file,
through a temporary file that replaces the target only when everything
succeeded; the new file is never more open than its source.
The parallel gzip tool with gzip's options is in the package ekgz.")

set(CPACK_DEBIAN_EKGZ_PACKAGE_NAME ${ek_deb_ekgz})
set(CPACK_DEBIAN_EKGZ_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_EKGZ_DEPENDS runtime)
# Up to 3.1.0 the package wendle held ekgz too: the file moves here on an
# upgrade, and wendle recommends ekgz so that an upgrade keeps it installed.
set(CPACK_DEBIAN_EKGZ_PACKAGE_REPLACES "wendle (<< 3.2.0~)")
set(CPACK_DEBIAN_EKGZ_PACKAGE_BREAKS "wendle (<< 3.2.0~)")
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS ${ek_deb_ekgz})
set(CPACK_COMPONENT_EKGZ_DESCRIPTION
    "parallel gzip with gzip's options and random access through an index
ekgz compresses and decompresses gzip files on every core with the options
of gzip and pigz (-c -d -k -f -t -l -r -n -N -S -1..-9), writes BGZF for
bgzip, samtools and tabix, and keeps an index beside a gzip file through
which it decompresses on every core and reads any byte range (ekgz cat).
It reads the indexes of indexed_gzip and bgzip (.gzi) too.")

if(TARGET ek_python)
  # The module links libek in whole; it needs the interpreter it was built for.
  get_property(ek_python_version GLOBAL PROPERTY EK_PYTHON_VERSION)
  string(REPLACE "." ";" ek_python_parts "${ek_python_version}")
  list(GET ek_python_parts 0 ek_python_major)
  list(GET ek_python_parts 1 ek_python_minor)
  math(EXPR ek_python_next "${ek_python_minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${ek_deb_python})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${ek_python_major}.${ek_python_minor}), python3 (<< ${ek_python_major}.${ek_python_next})")
  # ek.dask imports dask; nothing else in the package needs it.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION
      "gzip files with random access and parallel reading and writing (Python 3)
The module ek over the ek library: ek.open reads any gzip file as a Python
file object with seek in uncompressed offsets, on several threads, from a
path or a file object, and writes one gzip member, independent members or
BGZF on several threads. Index files (its own, indexed_gzip's and the
bgzip index) are loaded and saved. ek.compress, ek.decompress, and
ek.IndexedGzipFile for indexed_gzip's users; ek.dask reads one gzip file in
pieces across a Dask cluster and writes one from pieces.")
endif()

include(CPack)
