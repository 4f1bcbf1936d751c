# The release version lives in the VERSION file at the top of the tree and
# nowhere else that a build reads: CMake, the wheel, the jars (through
# .mvn/maven.config), the tool and the DLL's version resource all take it
# from there. Included before project() by every top-level CMakeLists.
set(vorn_version_file ${CMAKE_CURRENT_LIST_DIR}/../VERSION)
file(STRINGS ${vorn_version_file} VORN_VERSION LIMIT_COUNT 1)
if(NOT VORN_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION holds '${VORN_VERSION}', not MAJOR.MINOR.PATCH")
endif()
# A new version reconfigures the build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vorn_version_file})
