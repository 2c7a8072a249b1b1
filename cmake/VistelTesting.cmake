# vistel_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [DISPLAY] [TIMEOUT <s>])
#
# Builds a GoogleTest executable and registers it with CTest. Every test process runs
# through scripts/run-isolated.sh, which gives it fresh, empty XDG_CONFIG_HOME and TMPDIR
# directories so that no test reads or writes a user's settings, and no X server. DISPLAY
# marks tests that need one: each gets a private Xvfb of its own (VISTEL_TEST_SCREEN), so
# they run in parallel like the others. Every test uses the build folder's GStreamer registry.
#
# A test added with add_test directly uses ${VISTEL_TEST_LAUNCHER} as its first words, or
# ${VISTEL_DISPLAY_TEST_LAUNCHER} and vistel_display_test(<name>) when it needs the X server.
# A test process that needs a library preloaded (python3 and the sanitizer runtime) names it
# in VISTEL_TEST_PRELOAD: the launcher preloads it into the test's command alone.
find_package(GTest REQUIRED)
set(VISTEL_TEST_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/run-isolated.sh --build ${PROJECT_BINARY_DIR})
# Where the tests that follow the README's install lines run them: a folder that shows the
# source tree (tests/harness/mirror_source.sh) and keeps their build folder between runs.
# Those tests take turns (RESOURCE_LOCK install).
set(VISTEL_INSTALL_PROJECT ${PROJECT_BINARY_DIR}/install-project)
set(VISTEL_DISPLAY_TEST_LAUNCHER ${VISTEL_TEST_LAUNCHER} --display)

# GStreamer's plugin scanner, wrapped so that it runs without the libraries preloaded into
# some test processes, and the tests' registry (the launcher gives both to every test), made
# on every build before any test runs.
# Without GStreamer no test uses it, and there is neither.
vistel_find_pkg(TEST_GST gstreamer-1.0)
if(TARGET PkgConfig::TEST_GST)
  pkg_get_variable(VISTEL_GST_SCANNER_DIR gstreamer-1.0 pluginscannerdir)
  set(VISTEL_GST_SCANNER ${VISTEL_GST_SCANNER_DIR}/gst-plugin-scanner)
  if(NOT EXISTS ${VISTEL_GST_SCANNER})
    message(FATAL_ERROR "GStreamer's plugin scanner is not at ${VISTEL_GST_SCANNER}")
  endif()
  set(VISTEL_TEST_GST_SCANNER ${PROJECT_BINARY_DIR}/gst-plugin-scanner)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/gst-plugin-scanner.in ${VISTEL_TEST_GST_SCANNER} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  add_custom_target(gst_registry ALL
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/gst-registry.sh ${PROJECT_BINARY_DIR}/gst-registry.bin
      ${VISTEL_TEST_GST_SCANNER}
    COMMENT "Updating the tests' GStreamer registry")
endif()

# The "display" label (ctest -L display). On a shared server (VISTEL_TEST_DISPLAY) the
# launcher makes these tests take it in turns.
function(vistel_display_test name)
  set_tests_properties(${name} PROPERTIES LABELS display)
endfunction()

function(vistel_add_test)
  cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Every test may wait with the harness's one wait (tests/harness/wait.h).
  if(TARGET test_wait)
    target_link_libraries(${T_NAME} PRIVATE test_wait)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    VISTEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VISTEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_DISPLAY)
    add_test(NAME ${T_NAME} COMMAND ${VISTEL_DISPLAY_TEST_LAUNCHER} $<TARGET_FILE:${T_NAME}>)
    vistel_display_test(${T_NAME})
  else()
    add_test(NAME ${T_NAME} COMMAND ${VISTEL_TEST_LAUNCHER} $<TARGET_FILE:${T_NAME}>)
  endif()
  # A guard against a hang only: every wait inside a test has its own deadline.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
endfunction()
