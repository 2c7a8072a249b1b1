# vistel_install_pkgconfig(<template> <name>)
#
# Installs <prefix>/<libdir>/pkgconfig/<name>.pc from a template with @PC_PREFIX@, @PC_LIBDIR@,
# @PC_INCLUDEDIR@ and @PROJECT_VERSION@. The prefix is the one given at install time
# (cmake --install --prefix), so the file is written when installing, not when configuring.
function(vistel_install_pkgconfig template name)
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  set(PC_PREFIX "@PC_PREFIX@")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc.stage)
  configure_file(${template} ${stage} @ONLY)
  # Written straight to its destination: installs into several prefixes at once (tests do)
  # share no file in the build tree.
  install(CODE "
    set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(pc \"\$ENV{DESTDIR}${destination}/${name}.pc\")
    message(STATUS \"Installing: \${pc}\")
    configure_file(\"${stage}\" \"\${pc}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")
  ")
endfunction()
