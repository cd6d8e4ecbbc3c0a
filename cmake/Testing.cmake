# Test executables run under Wine through the emulator wrapper; each one is a
# CTest test of its own so that CTest -j runs them in parallel.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine/wine-run.sh)

# gallowmere_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                     [ALONE <gtest filter>])
# ALONE names the tests that read what every program under the one Wine server
# shares (the desktop's foreground window and cursor, named kernel objects): they become
# the test <name>_alone, which CTest runs while nothing else runs.
function(gallowmere_add_test name)
  cmake_parse_arguments(T "" "ALONE" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # windres does not track the files its RCDATA lines name: make every resource
  # script of a test depend on the test data folder.
  file(GLOB_RECURSE _data CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*)
  foreach(_src ${T_SOURCES})
    if(_src MATCHES "\\.rc$" AND _data)
      set_property(SOURCE ${_src} APPEND PROPERTY OBJECT_DEPENDS ${_data})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE gallowmere_options test_support ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(_env "GALLOWMERE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
  if(T_ALONE)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no --gtest_filter=-${T_ALONE})
    add_test(NAME ${name}_alone COMMAND ${name} --gtest_color=no --gtest_filter=${T_ALONE})
    set_tests_properties(${name}_alone PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}" ENVIRONMENT "${_env}" RUN_SERIAL TRUE)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}" ENVIRONMENT "${_env}")
endfunction()
