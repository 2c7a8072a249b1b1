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

# The pkg-config file names the prefix given at install time (cmake --install --prefix),
# so it is written when installing, not when configuring.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VISTEL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VISTEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(VISTEL_PC_PREFIX "@VISTEL_PC_PREFIX@")
set(VISTEL_PC_STAGE ${CMAKE_CURRENT_BINARY_DIR}/vistel.pc.stage)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vistel.pc.in ${VISTEL_PC_STAGE} @ONLY)
install(CODE "
  set(VISTEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${VISTEL_PC_STAGE}\" \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/vistel.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
    TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/vistel.pc\")
")
