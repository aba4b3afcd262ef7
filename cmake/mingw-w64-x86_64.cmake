# Cross-building for 64-bit Windows with Debian's MinGW-w64 GCC, its posix thread variant (the
# one with std::thread). Everything is linked statically, so the programs need no DLL beside them
# (libgcc_s_seh-1.dll and libstdc++-6.dll otherwise), and they run under Wine for the tests.
#
# The libraries that Debian has no MinGW package for are found in QUILL_MINGW_PREFIX (made by
# scripts/build-windows-deps).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_ASM_COMPILER ${triple}-gcc-posix)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${triple}-strip CACHE FILEPATH "")

set(QUILL_MINGW_PREFIX "$ENV{QUILL_MINGW_PREFIX}" CACHE PATH
    "Prefix of the libraries built by scripts/build-windows-deps")
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
if(QUILL_MINGW_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${QUILL_MINGW_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} ${QUILL_MINGW_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static libraries only: zlib's import library would otherwise win.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs and the host tools that the build runs go through Wine, in quill's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
