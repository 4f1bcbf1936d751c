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

# No arm64 GoogleTest package sits beside the cross compiler: build it from
# the source package, before the project's own warning flags.
if(NOT DEFINED VORN_BUILD_TESTS OR VORN_BUILD_TESTS)
  set(VORN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-compile")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its warnings are not ours to fail on.
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory(${VORN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  unset(CMAKE_COMPILE_WARNING_AS_ERROR)
  set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/gtest-from-source CACHE PATH "" FORCE)
endif()

# The JNI entry points compile against the installed JDK's headers: jni.h and
# the Linux jni_md.h are the same for every Linux architecture.
if(NOT JAVA_INCLUDE_PATH)
  find_path(JAVA_INCLUDE_PATH jni.h
            HINTS ENV JAVA_HOME
            PATHS /usr/lib/jvm/default-java /usr/lib/jvm/java-17-openjdk-amd64
            PATH_SUFFIXES include
            NO_CMAKE_FIND_ROOT_PATH)
endif()
if(JAVA_INCLUDE_PATH AND NOT JAVA_INCLUDE_PATH2)
  set(JAVA_INCLUDE_PATH2 ${JAVA_INCLUDE_PATH}/linux CACHE PATH "")
endif()
