# What "cmake --install" puts into the prefix: the shared library with its
# soname links, the public header, a CMake package (vorn_text::vorn_text),
# a pkg-config file, the vorn-text tool and, when it has been built, the jar.
include(CMakePackageConfigHelpers)

set(VORN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn_text)

install(TARGETS vorn_text EXPORT vorn_textTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vorn_text.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET vorn-text)
  install(TARGETS vorn-text EXPORT vorn_textTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT vorn_textTargets
  NAMESPACE vorn_text::
  DESTINATION ${VORN_CMAKE_PACKAGE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/vorn_textConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vorn_textConfig.cmake
  INSTALL_DESTINATION ${VORN_CMAKE_PACKAGE_DIR})
# The API changes incompatibly only with a new major version (fingerprints
# never change at all: docs/versioning.md).
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/vorn_textConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/vorn_textConfig.cmake
  ${PROJECT_BINARY_DIR}/vorn_textConfigVersion.cmake
  DESTINATION ${VORN_CMAKE_PACKAGE_DIR})

# The pkg-config file names the prefix it is installed into, which is known
# only at install time ("cmake --install --prefix" may differ from the one
# configured); DESTDIR staging keeps the final prefix. Each prefix gets its
# own copy in the build tree so that installs into two prefixes may run at
# once.
install(CODE "
  set(VORN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(VORN_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(VORN_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  if(IS_ABSOLUTE \"\${VORN_PC_LIBDIR}\")
    set(vorn_pc_dir \"\${VORN_PC_LIBDIR}/pkgconfig\")
  else()
    set(vorn_pc_dir \"\${CMAKE_INSTALL_PREFIX}/\${VORN_PC_LIBDIR}/pkgconfig\")
  endif()
  foreach(dir VORN_PC_LIBDIR VORN_PC_INCLUDEDIR)
    if(NOT IS_ABSOLUTE \"\${\${dir}}\")
      set(\${dir} \"\\\${prefix}/\${\${dir}}\")
    endif()
  endforeach()
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  string(MD5 vorn_pc_key \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/vorn_text.pc.in\"
                 \"${PROJECT_BINARY_DIR}/pkgconfig/\${vorn_pc_key}/vorn_text.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/pkgconfig/\${vorn_pc_key}/vorn_text.pc\"
       DESTINATION \"\${vorn_pc_dir}\")
")

# The jar is built by Maven in java/, outside this build; install it when it
# is there at install time.
install(CODE "
  file(GLOB vorn_jars \"${PROJECT_SOURCE_DIR}/java/target/vorn-text-*.jar\")
  list(FILTER vorn_jars EXCLUDE REGEX \"-(sources|javadoc|tests)\\\\.jar$\")
  if(vorn_jars)
    file(INSTALL \${vorn_jars}
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/java\")
  endif()
")
