# The fuzz targets and the parts of the library each one needs; shared by the
# libFuzzer build (fuzz/CMakeLists.txt), the corpus replay of the ordinary
# test build (tests/fuzz_replay/CMakeLists.txt) and fuzz/run.sh.

set(EK_FUZZ_TARGETS fuzz_gzip fuzz_deflate_raw fuzz_zstd fuzz_path_resolve fuzz_path_compare_wc
                    fuzz_path_edit fuzz_stream_find fuzz_pgz fuzz_gzindex fuzz_chunk_inflate)

# The ISA-L stream, where this build has it (from a script: where its header
# is installed), against zlib.
if(TARGET ek_isal OR (CMAKE_SCRIPT_MODE_FILE AND EXISTS /usr/include/isa-l/igzip_lib.h))
  list(APPEND EK_FUZZ_TARGETS fuzz_isal fuzz_run_decoder)
endif()

# `cmake -P fuzz/targets.cmake` prints the targets on one line, for fuzz/run.sh.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE ";" " " names "${EK_FUZZ_TARGETS}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${names}")
  return()
endif()

# Every target links the library; the zstd target adds the module's code as
# built for this configuration (instrumented), which libek does not contain.
set(EK_FUZZ_LIBS_fuzz_gzip ek ZLIB::ZLIB)
set(EK_FUZZ_LIBS_fuzz_deflate_raw ek ZLIB::ZLIB)
set(EK_FUZZ_LIBS_fuzz_zstd ek_obj_stream_zstd ek zstd::libzstd)
set(EK_FUZZ_LIBS_fuzz_path_resolve ek)
set(EK_FUZZ_LIBS_fuzz_path_compare_wc ek)
set(EK_FUZZ_LIBS_fuzz_path_edit ek)
set(EK_FUZZ_LIBS_fuzz_stream_find ek)
set(EK_FUZZ_LIBS_fuzz_pgz ek ZLIB::ZLIB)
set(EK_FUZZ_LIBS_fuzz_gzindex ek ZLIB::ZLIB)
set(EK_FUZZ_LIBS_fuzz_isal ek_isal ZLIB::ZLIB)
set(EK_FUZZ_LIBS_fuzz_run_decoder ek_isal ZLIB::ZLIB)
# The chunk decoder is internal: its object library, with the folder its
# headers are named from.
set(EK_FUZZ_LIBS_fuzz_chunk_inflate ek_obj_chunk ZLIB::ZLIB)

# ctest labels of a target's corpus replay (the tsan preset runs `threads`).
set(EK_FUZZ_LABELS_fuzz_pgz threads)

# ek_fuzz_add(TARGET EXE_NAME SOURCES...): the executable EXE_NAME for the
# fuzz target TARGET, linked with what the target needs.
function(ek_fuzz_add target exe)
  foreach(lib IN LISTS EK_FUZZ_LIBS_${target})
    if(lib MATCHES "^ek_" AND NOT TARGET ${lib})
      message(FATAL_ERROR "${exe} needs ${lib}, which this build does not define")
    endif()
  endforeach()
  add_executable(${exe} ${ARGN})
  ek_program_defaults(${exe})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz
                                            ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${exe} PRIVATE ${EK_FUZZ_LIBS_${target}})
  if(target STREQUAL "fuzz_chunk_inflate")
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/gzip)
  endif()
endfunction()
