# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# variant, whose C++ library has std::thread). Everything the operating system
# does not give is built from source (third_party/) or taken header-only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

# Libraries and headers come from the MinGW tree only, never from the host's
# /usr/include (glibc's headers live there).
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 warns wrongly about overlapping copies in std::string's operator+
# when optimising (GCC bug 105329); the warning is off until a fixed compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# One self-contained executable: no libstdc++, libgcc or winpthread DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's MinGW GCC always runs binutils' ld, whose PE linking of large C++
# objects takes minutes per test program (the catalogue's tests: 98 s on one
# core); LLVM's lld links the same program in under a second, from the same
# arguments. GCC's driver reads the linker's name from a settings file that
# `-specs=` may replace: cmake/mingw-lld-linker.gcc names lld.
find_program(KESTRIN_MINGW_LLD ld.lld)
if(KESTRIN_MINGW_LLD)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -specs=${CMAKE_CURRENT_LIST_DIR}/mingw-lld-linker.gcc")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-specs=${CMAKE_CURRENT_LIST_DIR}/mingw-lld-linker.gcc")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "-specs=${CMAKE_CURRENT_LIST_DIR}/mingw-lld-linker.gcc")
endif()

set(KESTRIN_BUNDLED_DEPENDENCIES ON CACHE BOOL "Build SQLite and GoogleTest from source, Boost and JSON header-only")
set(KESTRIN_HOST_HEADERS /usr/include CACHE PATH "Where the host's boost/ and nlohmann/ header folders are")

# Tests run under Wine on Linux. Their paths are handed over as Wine sees
# the host's file system (drive Z: is its root).
find_program(KESTRIN_WINE NAMES wine wine64)
if(KESTRIN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRIN_WINE})
  set(KESTRIN_TEST_PATH_PREFIX "Z:" CACHE STRING "Prefix that makes a host path visible to the tests")
endif()
