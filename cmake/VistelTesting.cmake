# vistel_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [DISPLAY] [TIMEOUT <s>])
#
# Builds a GoogleTest executable and registers it with CTest. Every test process runs
# through scripts/run-isolated.sh, which gives it a fresh, empty XDG_CONFIG_HOME and HOME
# so that no test reads or writes a user's settings. DISPLAY marks tests that need the
# X server: they share one server, so they take the "xserver" lock and run one at a time.
find_package(GTest REQUIRED)
set(VISTEL_TEST_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/run-isolated.sh)

function(vistel_add_test)
  cmake_parse_arguments(T "DISPLAY" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    VISTEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VISTEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${VISTEL_TEST_LAUNCHER} $<TARGET_FILE:${T_NAME}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_DISPLAY)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK xserver LABELS display)
  endif()
endfunction()
