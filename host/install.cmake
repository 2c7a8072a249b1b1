# Installs the sketch host for sketches outside the project:
#   <prefix>/lib/libvistel-sketchhost.a                 (main(), the host, default hooks)
#   <prefix>/include/vistel/sketch.h                    (include it as "sketch.h" or <vistel/sketch.h>)
#   <prefix>/lib/pkgconfig/vistel-sketchhost.pc
#   <prefix>/lib/cmake/Vistel/VistelSketchTargets.cmake (Vistel::sketchhost, Vistel::support;
#                                                        find_package(Vistel) loads it)
#   <prefix>/bin/vistel-new-sketch, <prefix>/share/vistel/template/ (a new sketch's folder:
#                                                        mysketch.cpp, camera.cpp for --camera)
# The support library adds itself to the same export set (support/CMakeLists.txt).
include(${PROJECT_SOURCE_DIR}/cmake/VistelPkgConfig.cmake)

install(TARGETS sketchhost EXPORT VistelSketchTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/sketch.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vistel)
install(EXPORT VistelSketchTargets NAMESPACE Vistel::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vistel)

list(TRANSFORM VISTEL_SKETCHHOST_LIBS PREPEND "-l" OUTPUT_VARIABLE flags)
list(JOIN flags " " PC_LINK_FLAGS)
vistel_install_pkgconfig(${PROJECT_SOURCE_DIR}/cmake/vistel-sketchhost.pc.in vistel-sketchhost)

set(VISTEL_TEMPLATE_DIR ${PROJECT_SOURCE_DIR}/template)
configure_file(${VISTEL_TEMPLATE_DIR}/vistel-new-sketch.in
  ${PROJECT_BINARY_DIR}/template/vistel-new-sketch @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${PROJECT_BINARY_DIR}/template/vistel-new-sketch DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/template/CMakeLists.txt ${PROJECT_SOURCE_DIR}/template/mysketch.cpp
  ${PROJECT_SOURCE_DIR}/template/camera.cpp DESTINATION ${CMAKE_INSTALL_DATADIR}/vistel/template)
