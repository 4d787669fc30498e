# Cross build of a Windows program with mingw-w64. TORVANE_MINGW_ARCH picks the processor:
# i686 (the default) is the shipped 32-bit program; x86_64 builds the same sources for running
# the Windows tests under 64-bit Wine where the kernel refuses 32-bit programs.
# The -posix compilers are used because the tests need std::thread and std::mutex.
if(NOT TORVANE_MINGW_ARCH)
  set(TORVANE_MINGW_ARCH i686)
endif()
if(NOT TORVANE_MINGW_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "TORVANE_MINGW_ARCH must be i686 or x86_64, not '${TORVANE_MINGW_ARCH}'")
endif()
# The checks CMake compiles on its own see the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TORVANE_MINGW_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TORVANE_MINGW_ARCH})

set(triple ${TORVANE_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A bare Windows has no mingw runtime DLLs: link everything in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# scripts/wine-run picks the loader and prefix that match from this build's CMakeCache.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")
