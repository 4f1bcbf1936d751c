# Loaded right after project() in the MinGW-w64 configuration: assembles
# vector moves unaligned, builds GoogleTest with the cross compiler, runs
# Windows programs under Wine and supplies the JNI headers for Win64.

# GCC for Win64 cannot align the stack beyond 16 bytes, so a 32- or 64-byte
# vector spilled with an aligned move may fault on Windows. Letting the
# assembler turn every aligned vector move of compiled code into its
# unaligned twin removes the hazard by construction, at no cost on current
# CPUs. A compile option rather than a cache flag, so that no CMAKE_CXX_FLAGS
# of a preset or command line can drop it.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wa,-muse-unaligned-vector-move>)

# Test programs run under Wine in a prefix of this build's own, so that
# nothing depends on the user's ~/.wine, and find vorn_text.dll in src/.
find_program(VORN_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine)
if(VORN_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${VORN_WINE64}
                                    ${CMAKE_BINARY_DIR}/wine-prefix ${CMAKE_BINARY_DIR}/src)
else()
  message(WARNING "wine64 not found: the Windows tests are built but cannot run")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
# The machine-dependent part jni.h includes comes from cmake/win32-jni, since
# the JDK on this machine only carries the Linux one.
set(JAVA_INCLUDE_PATH2 ${CMAKE_CURRENT_LIST_DIR}/../win32-jni CACHE PATH "" FORCE)
