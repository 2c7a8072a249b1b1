# Installs the engine for programs outside the project:
#   <prefix>/lib/libvistel.so.2.0.0 with its links libvistel.so.2 (SONAME) and libvistel.so,
#   <prefix>/include/vistel/{vistel.h,vistel_c.h}   (include them as <vistel/vistel_c.h>),
#   <prefix>/lib/pkgconfig/vistel.pc                 (pkg-config --cflags --libs vistel),
#   <prefix>/lib/cmake/Vistel/                       (find_package(Vistel), target Vistel::vistel).
# GStreamer, GTK and X11 stay private to the shared library: its public headers include none of
# theirs, so consumers need neither their headers nor their link flags.
include(CMakePackageConfigHelpers)

set(VISTEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vistel)

install(TARGETS vistel EXPORT VistelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/vistel.h include/vistel_c.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vistel)

install(EXPORT VistelTargets NAMESPACE Vistel:: DESTINATION ${VISTEL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VistelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VistelConfig.cmake
  INSTALL_DESTINATION ${VISTEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VistelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VistelConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VistelConfigVersion.cmake
  DESTINATION ${VISTEL_CMAKE_DIR})

include(${PROJECT_SOURCE_DIR}/cmake/VistelPkgConfig.cmake)
vistel_install_pkgconfig(${PROJECT_SOURCE_DIR}/cmake/vistel.pc.in vistel)
