# Loaded right after project() in the aarch64 configuration: runs test
# programs under qemu-aarch64, builds GoogleTest with the cross compiler and
# supplies the JNI headers.

# The root the programs' libraries come from: the unpacked Debian arm64 root
# when there is one, else the cross compiler's C runtime.
if(VORN_AARCH64_ROOT)
  set(vorn_qemu_root ${VORN_AARCH64_ROOT})
else()
  set(vorn_qemu_root /usr/${VORN_AARCH64_TRIPLE})
endif()
find_program(VORN_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(VORN_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_QEMU_AARCH64} -L ${vorn_qemu_root})
else()
  message(WARNING "qemu-aarch64 not found: the aarch64 tests are built but cannot run")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
# jni.h and the Linux jni_md.h are the same for every Linux architecture.
if(JAVA_INCLUDE_PATH AND NOT JAVA_INCLUDE_PATH2)
  set(JAVA_INCLUDE_PATH2 ${JAVA_INCLUDE_PATH}/linux CACHE PATH "")
endif()
