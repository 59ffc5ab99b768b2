# Checks the symbols of the shipped object ek_stream_zstd.o:
#   cmake -DNM=<nm> -DOBJECT=<ek_stream_zstd.o> -P check_module_symbols.cmake
# It must import exactly the stream layer's read and write, the libzstd
# functions it uses and malloc/free/memset, and export exactly the type's
# thirteen public functions (the table stays internal).

set(expected_imports
    ek_stream_read ek_stream_write malloc free memset
    ZSTD_createCStream ZSTD_CCtx_setParameter ZSTD_compressStream2 ZSTD_freeCStream
    ZSTD_createDStream ZSTD_decompressStream ZSTD_freeDStream ZSTD_isError)
set(expected_exports
    ek_stream_zstd_open ek_stream_zstd_is_open ek_stream_zstd_read ek_stream_zstd_write
    ek_stream_zstd_tell ek_stream_zstd_seek ek_stream_zstd_close ek_stream_zstd_error
    ek_stream_zstd_get_prop_int64 ek_stream_zstd_set_prop_int64 ek_stream_zstd_create
    ek_stream_zstd_delete ek_stream_zstd_get_interface)

if(NOT EXISTS "${OBJECT}")
  message(FATAL_ERROR "no module object at ${OBJECT}")
endif()

# The names nm lists with the given options, sorted.
function(symbols out)
  execute_process(COMMAND ${NM} ${ARGN} "${OBJECT}" OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${ARGN} failed: ${rc}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".* " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(compare what actual expected)
  list(SORT expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    message(FATAL_ERROR "${what} differ\n  unexpected: ${extra}\n  missing: ${missing}")
  endif()
  message(STATUS "${what}: ${actual}")
endfunction()

symbols(imports -u)
compare("imports" "${imports}" "${expected_imports}")
symbols(exports -g --defined-only)
compare("exports" "${exports}" "${expected_exports}")
