# Compiler settings shared by every target of the project.

set(EK_WARNINGS -Wall -Wextra -Wshadow -Wconversion)
if(EK_WERROR)
  list(APPEND EK_WARNINGS -Werror)
endif()

# Headers generated at configure time (the version) land here, beside the
# public headers of the source tree.
set(EK_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# Library code: C++20 without exceptions or RTTI; nothing in it needs them.
# Symbols are hidden unless a public header marks them EK_API, so a shared
# libek exports exactly the ek_ functions of include/.
function(ek_library_defaults target)
  target_compile_options(${target} PRIVATE ${EK_WARNINGS}
                         $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                              $<BUILD_INTERFACE:${EK_GENERATED_INCLUDE_DIR}>)
  # The private plumbing that every part shares (common/), never installed.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/common)
  target_compile_definitions(${target} PUBLIC $<BUILD_INTERFACE:OPENSSL_API_COMPAT=0x10101000L>)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden
                                             CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Test, tool and benchmark code: warnings as for the library, exceptions left
# on (GoogleTest uses them).
function(ek_program_defaults target)
  target_compile_options(${target} PRIVATE ${EK_WARNINGS})
  # GCC's flow warnings at -O3 (the release build) fire inside libstdc++'s
  # own headers (std::string, a vector from an initializer list) in code that
  # is right: in programs, which use the C++ library, they stay warnings. The
  # library itself keeps every warning an error.
  if(EK_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict
                                             -Wno-error=maybe-uninitialized>)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include
                                               ${EK_GENERATED_INCLUDE_DIR})
  target_compile_definitions(${target} PRIVATE OPENSSL_API_COMPAT=0x10101000L)
endfunction()

# ek_object_library(NAME SOURCES file... [LIBS lib...]): one part of `ek`, an
# object library of the named sources of the current directory. The root
# CMakeLists.txt lists the parts that make up the library.
function(ek_object_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "ek_object_library(${name}): no SOURCES given")
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES})
  ek_library_defaults(${name})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# The pkg-config files find the install prefix from their own folder
# (${pcfiledir}: LIBDIR/pkgconfig), so that an install moved or given another
# prefix at install time (`cmake --install --prefix`) still works: one ".."
# for pkgconfig/ and one for each part of the library folder.
set(EK_PC_PREFIX "\${pcfiledir}/..")
string(REPLACE "/" ";" ek_libdir_parts "${CMAKE_INSTALL_LIBDIR}")
foreach(part IN LISTS ek_libdir_parts)
  if(part)
    string(APPEND EK_PC_PREFIX "/..")
  endif()
endforeach()
