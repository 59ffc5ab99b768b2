# Compiler settings shared by every target of the project.

set(EK_WARNINGS -Wall -Wextra -Wshadow -Wconversion)
if(EK_WERROR)
  list(APPEND EK_WARNINGS -Werror)
endif()

# Library code: C++20 without exceptions or RTTI; nothing in it needs them.
function(ek_library_defaults target)
  target_compile_options(${target} PRIVATE ${EK_WARNINGS}
                         $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include
                             PRIVATE ${PROJECT_SOURCE_DIR}/common)
  target_compile_definitions(${target} PUBLIC OPENSSL_API_COMPAT=0x10101000L)
endfunction()

# Test, tool and benchmark code: warnings as for the library, exceptions left
# on (GoogleTest uses them).
function(ek_program_defaults target)
  target_compile_options(${target} PRIVATE ${EK_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(${target} PRIVATE OPENSSL_API_COMPAT=0x10101000L)
endfunction()

# ek_object_library(NAME GLOB pattern...): an object library of the sources of
# the current directory that match the patterns, registered as part of `ek`.
function(ek_object_library name)
  cmake_parse_arguments(ARG "" "" "GLOB;LIBS" ${ARGN})
  set(sources)
  foreach(pattern IN LISTS ARG_GLOB)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} OBJECT ${sources})
  ek_library_defaults(${name})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY EK_OBJECT_LIBRARIES ${name})
endfunction()
