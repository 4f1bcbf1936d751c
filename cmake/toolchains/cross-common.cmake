# What every cross configuration needs after project(): GoogleTest built from
# the source package with the cross compiler (no package exists for the
# target), before the project's own warning flags, and the JDK's jni.h for
# the JNI entry points. Included by each target's *-project.cmake.
if(NOT DEFINED VORN_BUILD_TESTS OR VORN_BUILD_TESTS)
  set(VORN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-compile")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its warnings are not ours to fail on.
  set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
  add_subdirectory(${VORN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  unset(CMAKE_COMPILE_WARNING_AS_ERROR)
  # find_package(GTest) then finds the targets just made.
  set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/gtest-from-source CACHE PATH "" FORCE)
endif()

if(NOT JAVA_INCLUDE_PATH)
  find_path(JAVA_INCLUDE_PATH jni.h
            HINTS ENV JAVA_HOME
            PATHS /usr/lib/jvm/default-java /usr/lib/jvm/java-17-openjdk-amd64
            PATH_SUFFIXES include
            NO_CMAKE_FIND_ROOT_PATH)
endif()
