# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQX_WINDOWS_BUILD=ON
#
# Libraries come from pkg-config files of Windows builds only: QX_WINDOWS_PKG_CONFIG_LIBDIR (a
# colon-separated list of directories, kept in the cache) becomes pkg-config's only search path
# on every configure, so that no Linux library is ever found. scripts/build-windows.sh sets it.
set(CMAKE_SYSTEM_NAME Windows)
set(QX_WINDOWS_PKG_CONFIG_LIBDIR "" CACHE STRING "pkg-config directories of the Windows libraries")
# The compiler checks read this file again in projects of their own, in the same process: they
# get the directories too, so that they never empty the search path.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QX_WINDOWS_PKG_CONFIG_LIBDIR)
if(QX_WINDOWS_PKG_CONFIG_LIBDIR)
  set(ENV{PKG_CONFIG_LIBDIR} "${QX_WINDOWS_PKG_CONFIG_LIBDIR}")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QX_MINGW_HOST x86_64-w64-mingw32)
# The compilers with the POSIX thread model: their C++ runtime has std::thread, std::mutex and
# std::condition_variable (on winpthreads), which the Win32 model of GCC 12 lacks.
set(CMAKE_C_COMPILER ${QX_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QX_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QX_MINGW_HOST}-windres)
set(CMAKE_AR ${QX_MINGW_HOST}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${QX_MINGW_HOST}-ranlib CACHE FILEPATH "Archive indexer")

set(CMAKE_FIND_ROOT_PATH /usr/${QX_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows x64 keeps the stack 16-byte aligned, and GCC spills 32-byte AVX registers with aligned
# moves: let the assembler turn those into unaligned moves so the AVX2 paths cannot fault.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# The C++ runtime, libgcc and winpthreads are linked in: the programs need only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
