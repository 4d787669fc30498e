# libbz2 for the Windows build. Debian ships no mingw build of it, so it is compiled from
# Debian's own bzip2 source package, unpacked by scripts/fetch-bzip2 into .deps/ (not committed).
set(TORVANE_BZIP2_SOURCE "${PROJECT_SOURCE_DIR}/.deps/bzip2" CACHE PATH "Unpacked bzip2 source package")

if(NOT EXISTS "${TORVANE_BZIP2_SOURCE}/bzlib.h")
  execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-bzip2" "${TORVANE_BZIP2_SOURCE}"
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0 OR NOT EXISTS "${TORVANE_BZIP2_SOURCE}/bzlib.h")
    message(FATAL_ERROR "Could not unpack Debian's bzip2 source into ${TORVANE_BZIP2_SOURCE}")
  endif()
endif()

add_library(bz2_static STATIC
  "${TORVANE_BZIP2_SOURCE}/blocksort.c"
  "${TORVANE_BZIP2_SOURCE}/huffman.c"
  "${TORVANE_BZIP2_SOURCE}/crctable.c"
  "${TORVANE_BZIP2_SOURCE}/randtable.c"
  "${TORVANE_BZIP2_SOURCE}/compress.c"
  "${TORVANE_BZIP2_SOURCE}/decompress.c"
  "${TORVANE_BZIP2_SOURCE}/bzlib.c")
target_include_directories(bz2_static SYSTEM PUBLIC "${TORVANE_BZIP2_SOURCE}")
target_compile_options(bz2_static PRIVATE -O2 -w)
set_target_properties(bz2_static PROPERTIES C_STANDARD 99)
add_library(BZip2::BZip2 ALIAS bz2_static)
