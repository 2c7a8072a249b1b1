# vistel_sketch_folders(LIBS <targets...>)
#
# Makes one program per subfolder of the current source folder, named after the folder and
# put in the current binary folder (what ./run NAME starts):
#   - a folder with its own CMakeLists.txt is added as it is (its build files go to
#     <name>.d, since the program itself takes the folder's name);
#   - a folder with only .cpp files becomes a sketch: those files linked with LIBS.
# The folders are globbed with CONFIGURE_DEPENDS, so a new folder (or a new .cpp file in a
# sketch folder) is picked up by the next build without running cmake by hand.
function(vistel_sketch_folders)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  set(here ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB listed CONFIGURE_DEPENDS RELATIVE ${here} ${here}/*/CMakeLists.txt ${here}/*/*.cpp)
  set(folders "")
  foreach(file ${listed})
    get_filename_component(folder ${file} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  foreach(name ${folders})
    if(EXISTS ${here}/${name}/CMakeLists.txt)
      add_subdirectory(${name} ${CMAKE_CURRENT_BINARY_DIR}/${name}.d)
    elseif(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_-]*$")
      message(WARNING "examples/${name}: a sketch folder's name is a letter, then letters, "
        "digits, '_' or '-'; this one is left out")
    elseif(TARGET ${name})
      message(WARNING "examples/${name}: the name is taken by another target; left out")
    else()
      file(GLOB sources CONFIGURE_DEPENDS ${here}/${name}/*.cpp)
      add_executable(${name} ${sources})
      target_link_libraries(${name} PRIVATE ${F_LIBS})
    endif()
  endforeach()
endfunction()
