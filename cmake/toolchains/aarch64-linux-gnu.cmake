# Cross build for Linux on 64-bit ARM with Debian's GCC cross compilers
# (g++-aarch64-linux-gnu). Test programs run under qemu-aarch64 (Debian
# qemu-user), user-mode: no binfmt registration or ARM machine needed.
#
# VORN_AARCH64_ROOT names a Debian arm64 root unpacked by
# scripts/aarch64-sysroot.sh: SQLite is found in it (for "vorn-text index"),
# and qemu-aarch64 loads the programs' libraries from it. Without it the
# library, the tool without the index command and the tests still build, and
# run against the cross compiler's own C runtime.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VORN_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VORN_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_AARCH64_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VORN_AARCH64_TRIPLE})

# try_compile projects read this file again and need the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_AARCH64_ROOT)
if(NOT VORN_AARCH64_ROOT AND DEFINED ENV{VORN_AARCH64_ROOT})
  set(VORN_AARCH64_ROOT $ENV{VORN_AARCH64_ROOT})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VORN_AARCH64_TRIPLE})
if(VORN_AARCH64_ROOT)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VORN_AARCH64_ROOT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A wheel build finds its binding library's CMake package on the build
# machine and says so with BOTH.
if(NOT CMAKE_FIND_ROOT_PATH_MODE_PACKAGE)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()

# Test framework, emulator and JNI headers for this project, loaded right
# after its project() call (never inside try_compile projects).
set(CMAKE_PROJECT_vorn_text_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu-project.cmake)
