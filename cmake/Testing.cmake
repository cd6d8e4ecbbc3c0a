# Test executables run under Wine through the emulator wrapper; each one is a
# CTest test of its own so that CTest -j runs them in parallel.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine/wine-run.sh)

# gallowmere_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
function(gallowmere_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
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
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "${T_LABELS}"
    ENVIRONMENT "GALLOWMERE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
endfunction()
