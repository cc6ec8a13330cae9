# What `cmake --install` puts in place for host programs: the shared library, the public
# headers and a pkg-config file (qxldsdk.pc).
include(GNUInstallDirs)
install(TARGETS qxldsdk qxld_imgcodecs LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qxld DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The file finds the prefix from its own place, so any `--prefix` of the install holds.
file(RELATIVE_PATH QXLD_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qxldsdk.pc.in ${PROJECT_BINARY_DIR}/qxldsdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qxldsdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
