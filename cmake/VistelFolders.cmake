# The tree's folders and what each needs. Every folder finds the packages it uses itself, and
# leaves itself out, with one message, when one is missing; so a machine with only a compiler,
# CMake and GoogleTest still configures and builds the engine's core and its tests.
#
# vistel_add_subfolders([FIRST <name>...])
#   Adds every subfolder of the current source folder that has a CMakeLists.txt: the FIRST
#   ones first (the others use their targets), then the rest in name order.
#
# vistel_require(<target>...)
#   A macro: when one of the targets does not exist (a package that was not found, a folder
#   that was left out), says so and returns from the CMakeLists.txt that calls it, so that
#   what follows the call is left out.
#
# vistel_find_pkg(<prefix> <module>...)
#   pkg_check_modules(<prefix> QUIET IMPORTED_TARGET <module>...) when pkg-config is
#   installed: the target PkgConfig::<prefix> exists when every module was found.
#
# vistel_find_library(<target> <name> <header>)
#   An imported target for a library that has neither pkg-config file nor CMake package
#   (gl2ps): <target> exists when both the library and its header were found.

function(vistel_add_subfolders)
  cmake_parse_arguments(F "" "" "FIRST" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  list(REMOVE_ITEM children ${F_FIRST})
  foreach(child ${F_FIRST} ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

macro(vistel_require)
  set(vistel_missing "")
  foreach(vistel_target ${ARGN})
    if(NOT TARGET ${vistel_target})
      list(APPEND vistel_missing ${vistel_target})
    endif()
  endforeach()
  if(vistel_missing)
    file(RELATIVE_PATH vistel_folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
    list(JOIN vistel_missing ", " vistel_missing)
    message(STATUS "${vistel_folder}: left out, it needs ${vistel_missing}")
    return()
  endif()
endmacro()

function(vistel_find_pkg prefix)
  if(NOT PKG_CONFIG_FOUND)
    find_package(PkgConfig QUIET)
  endif()
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
  endif()
  # The target is made in this function's caller's folder by pkg_check_modules itself.
  if(TARGET PkgConfig::${prefix})
    set(${prefix}_FOUND TRUE PARENT_SCOPE)
  endif()
endfunction()

function(vistel_find_library target name header)
  find_library(VISTEL_${name}_LIBRARY ${name})
  find_path(VISTEL_${name}_INCLUDE_DIR ${header})
  if(VISTEL_${name}_LIBRARY AND VISTEL_${name}_INCLUDE_DIR AND NOT TARGET ${target})
    add_library(${target} UNKNOWN IMPORTED)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${VISTEL_${name}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${VISTEL_${name}_INCLUDE_DIR})
  endif()
endfunction()
