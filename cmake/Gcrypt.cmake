# libgcrypt (Ed25519, BLAKE2b, scrypt) as the target Gcrypt::Gcrypt.
# Natively Debian's libgcrypt20-dev through pkg-config; for Windows the static libraries of
# libgcrypt-mingw-w64-dev and libgpg-error-mingw-w64-dev, so the program needs no DLLs beside it.
if(WIN32)
  find_path(GCRYPT_INCLUDE_DIR gcrypt.h REQUIRED)
  find_library(GCRYPT_STATIC_LIBRARY NAMES libgcrypt.a REQUIRED)
  find_library(GPG_ERROR_STATIC_LIBRARY NAMES libgpg-error.a REQUIRED)
  add_library(Gcrypt::Gcrypt INTERFACE IMPORTED)
  target_include_directories(Gcrypt::Gcrypt SYSTEM INTERFACE "${GCRYPT_INCLUDE_DIR}")
  # libgpg-error's static build uses Winsock and the system's crypto provider for its locks
  # and random source.
  target_link_libraries(Gcrypt::Gcrypt INTERFACE "${GCRYPT_STATIC_LIBRARY}" "${GPG_ERROR_STATIC_LIBRARY}" ws2_32 advapi32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET GLOBAL libgcrypt)
  add_library(Gcrypt::Gcrypt ALIAS PkgConfig::GCRYPT)
endif()
