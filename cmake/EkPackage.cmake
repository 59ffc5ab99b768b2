# Installing the library as a dependency: headers (with the generated version
# header), libek (static or shared), the zstd module object, the CMake
# package (ek::ek, ek::zstd), pkg-config files, and the tool with its manual.
include(CMakePackageConfigHelpers)

set(EK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ek)

# Components, for the Debian packages (EkDebian): `runtime` the shared
# libraries, `dev` what a program is built with, `tool` wendle and ekgz.
set(ek_library_targets ek)
if(TARGET ek_static)
  list(APPEND ek_library_targets ek_static)
endif()
install(TARGETS ${ek_library_targets} EXPORT ekTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${EK_GENERATED_INCLUDE_DIR}/ek/ek_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ek COMPONENT dev)

install(EXPORT ekTargets NAMESPACE ek:: DESTINATION ${EK_CMAKE_DIR} COMPONENT dev)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ekConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)

# The installed package: the zstd object sits in the library folder.
set(EK_ZSTD_OBJECT_DIR ${CMAKE_INSTALL_LIBDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/ekConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/ekConfig.cmake
                              INSTALL_DESTINATION ${EK_CMAKE_DIR} PATH_VARS EK_ZSTD_OBJECT_DIR)
install(FILES ${PROJECT_BINARY_DIR}/package/ekConfig.cmake
              ${PROJECT_BINARY_DIR}/ekConfigVersion.cmake DESTINATION ${EK_CMAKE_DIR}
        COMPONENT dev)

# The build tree works the same way, for a project that points ek_DIR here
# instead of installing (one that adds this tree with add_subdirectory or
# FetchContent uses the targets ek::ek and ek::zstd directly).
export(EXPORT ekTargets NAMESPACE ek:: FILE ${PROJECT_BINARY_DIR}/ekTargets.cmake)
set(EK_ZSTD_OBJECT_DIR ${PROJECT_BINARY_DIR}/stream_zstd)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/ekConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/ekConfig.cmake
                              INSTALL_DESTINATION ${PROJECT_BINARY_DIR}
                              INSTALL_PREFIX ${PROJECT_BINARY_DIR} PATH_VARS EK_ZSTD_OBJECT_DIR)

# pkg-config: ek.pc for the library, ek-zstd.pc for the zstd module object.
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/ek.pc.in ${PROJECT_BINARY_DIR}/ek.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/ek-zstd.pc.in ${PROJECT_BINARY_DIR}/ek-zstd.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ek.pc ${PROJECT_BINARY_DIR}/ek-zstd.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The plain install's manual page and documentation, license included; the
# Debian packages carry their own (EkDebian).
if(TARGET wendle)
  install(FILES ${EK_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
endif()
if(TARGET ekgz)
  install(FILES ${EKGZ_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

include(EkDebian)
