# What `cmake --install` puts in place for host programs: the shared library, the public
# headers, a pkg-config file (qxldsdk.pc) and a CMake package (qxld::qxldsdk).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
install(TARGETS qxldsdk EXPORT qxldsdkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The codec module is loaded from beside the library at run time: hosts never link it.
install(TARGETS qxld_imgcodecs LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qxld DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The file finds the prefix from its own place, so any `--prefix` of the install holds.
file(RELATIVE_PATH QXLD_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qxldsdk.pc.in ${PROJECT_BINARY_DIR}/qxldsdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qxldsdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# find_package(qxldsdk CONFIG): the targets file locates the prefix from its own place, so the
# install can be moved as a whole.
set(QXLD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qxldsdk)
install(EXPORT qxldsdkTargets NAMESPACE qxld:: DESTINATION ${QXLD_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qxldsdkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qxldsdkConfig.cmake INSTALL_DESTINATION ${QXLD_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qxldsdkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qxldsdkConfig.cmake ${PROJECT_BINARY_DIR}/qxldsdkConfigVersion.cmake
  DESTINATION ${QXLD_CMAKE_DIR})
