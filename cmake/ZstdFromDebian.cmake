# libzstd as the target Zstd::Zstd. Natively Debian's libzstd-dev through pkg-config; for Windows
# it is compiled from Debian's own zstd source package, unpacked by scripts/fetch-zstd into .deps/
# (not committed), like libbz2. Single-threaded, without the assembly decoder loops.
if(WIN32)
  set(TORVANE_ZSTD_SOURCE "${PROJECT_SOURCE_DIR}/.deps/zstd" CACHE PATH "Unpacked zstd source package")
  if(NOT EXISTS "${TORVANE_ZSTD_SOURCE}/lib/zstd.h")
    execute_process(
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-zstd" "${TORVANE_ZSTD_SOURCE}"
      RESULT_VARIABLE fetch_result)
    if(NOT fetch_result EQUAL 0 OR NOT EXISTS "${TORVANE_ZSTD_SOURCE}/lib/zstd.h")
      message(FATAL_ERROR "Could not unpack Debian's zstd source into ${TORVANE_ZSTD_SOURCE}")
    endif()
  endif()
  # The publisher builds for Windows too, so the compressor comes along.
  file(GLOB zstd_sources
    "${TORVANE_ZSTD_SOURCE}/lib/common/*.c"
    "${TORVANE_ZSTD_SOURCE}/lib/compress/*.c"
    "${TORVANE_ZSTD_SOURCE}/lib/decompress/*.c")
  add_library(zstd_static STATIC ${zstd_sources})
  target_include_directories(zstd_static SYSTEM PUBLIC "${TORVANE_ZSTD_SOURCE}/lib")
  target_compile_definitions(zstd_static PRIVATE ZSTD_DISABLE_ASM XXH_NAMESPACE=ZSTD_)
  target_compile_options(zstd_static PRIVATE -O2 -w)
  set_target_properties(zstd_static PROPERTIES C_STANDARD 99)
  add_library(Zstd::Zstd ALIAS zstd_static)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET GLOBAL libzstd)
  add_library(Zstd::Zstd ALIAS PkgConfig::ZSTD)
endif()
