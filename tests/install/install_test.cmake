# Installs the build into a fresh prefix and uses it from outside:
#   MODE=cmake      a consumer project with find_package(vorn_text CONFIG)
#   MODE=pkgconfig  a consumer compiled with pkg-config's flags
# Run with cmake -P and -DMODE, -DBUILD_DIR, -DWORK_DIR, -DSOURCE_DIR,
# -DC_COMPILER, -DC_FLAGS, -DLINK_FLAGS, -DGENERATOR, -DPKG_CONFIG.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(run_consumer path)
  run("${path}")
  if(NOT run_output MATCHES "^ok")
    message(FATAL_ERROR "${path} printed: ${run_output}")
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# The library with its soname links, the header and both package files.
file(STRINGS "${SOURCE_DIR}/VERSION" version LIMIT_COUNT 1)
string(REGEX REPLACE "\\..*" "" major "${version}")
foreach(link lib/libvorn_text.so lib/libvorn_text.so.${major})
  if(NOT IS_SYMLINK "${prefix}/${link}")
    message(FATAL_ERROR "not a symbolic link: ${prefix}/${link}")
  endif()
endforeach()
file(READ_SYMLINK "${prefix}/lib/libvorn_text.so" target)
if(NOT target STREQUAL "libvorn_text.so.${major}")
  message(FATAL_ERROR "libvorn_text.so points to ${target}")
endif()
foreach(f lib/libvorn_text.so.${version} include/vorn_text.h lib/cmake/vorn_text/vorn_textConfig.cmake
          lib/cmake/vorn_text/vorn_textConfigVersion.cmake lib/pkgconfig/vorn_text.pc
          bin/vorn-text)
  expect_file("${prefix}/${f}")
endforeach()

# The installed tool finds the installed library by itself.
run("${prefix}/bin/vorn-text" --version)

# The jar comes along exactly when Maven has built it.
file(GLOB jars "${SOURCE_DIR}/java/target/vorn-text-*.jar")
list(FILTER jars EXCLUDE REGEX "-(sources|javadoc|tests)\\.jar$")
file(GLOB installed_jars "${prefix}/share/java/*.jar")
list(LENGTH jars built)
list(LENGTH installed_jars installed)
if(NOT built EQUAL installed)
  message(FATAL_ERROR "${built} jar(s) built, ${installed} installed")
endif()

set(consumer_src "${SOURCE_DIR}/tests/install/consumer")
if(MODE STREQUAL "cmake")
  run(${CMAKE_COMMAND} -S "${consumer_src}" -B "${WORK_DIR}/consumer" -G "${GENERATOR}"
      "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
      "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
  run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer")
  run_consumer("${WORK_DIR}/consumer/consumer")
elseif(MODE STREQUAL "pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
  run("${PKG_CONFIG}" --cflags --libs vorn_text)
  string(STRIP "${run_output}" flags)
  if(NOT flags MATCHES "-I${prefix}/include" OR NOT flags MATCHES "-L${prefix}/lib")
    message(FATAL_ERROR "pkg-config names another prefix: ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
  run("${C_COMPILER}" ${c_flags} "${consumer_src}/consumer.c" ${flags}
      -o "${WORK_DIR}/consumer-pc")
  set(ENV{LD_LIBRARY_PATH} "${prefix}/lib")
  run_consumer("${WORK_DIR}/consumer-pc")

  # Staged for a package (DESTDIR): the file names the final prefix.
  set(ENV{DESTDIR} "${WORK_DIR}/stage")
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr)
  unset(ENV{DESTDIR})
  file(STRINGS "${WORK_DIR}/stage/usr/lib/pkgconfig/vorn_text.pc" prefix_line REGEX "^prefix=")
  if(NOT prefix_line STREQUAL "prefix=/usr")
    message(FATAL_ERROR "staged pkg-config file says ${prefix_line}")
  endif()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
