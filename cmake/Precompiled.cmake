# Precompiled headers and unity builds for every target of ours: the system,
# Direct3D and standard headers (and the test framework for test programs) are
# parsed once per build instead of once per source file, and the heavy headers
# of our own (scene pack classes, JSON, regular expressions) once per batch of
# sources. Two host targets own the two precompiled headers and every other
# target reuses one of them, so each is built once. Applied after all targets
# exist, so no folder's CMakeLists has to remember it.
set(_gallowmere_pch_common <windows.h> <d3d9.h> <d3dx9.h>
  <algorithm> <array> <cstdint> <cstring> <functional> <map> <memory> <mutex>
  <set> <sstream> <string> <unordered_map> <utility> <vector>)
set(_gallowmere_pch_tests <gtest/gtest.h> <gmock/gmock.h>)

function(_gallowmere_collect_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _gallowmere_collect_targets(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# A host is a library of one empty source whose only job is its header.
function(_gallowmere_pch_host name)
  set(_source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
  file(CONFIGURE OUTPUT ${_source} CONTENT "// Holds the shared precompiled header.\n")
  add_library(${name} STATIC ${_source})
  target_link_libraries(${name} PRIVATE gallowmere_options ${ARGN})
  target_precompile_headers(${name} PRIVATE ${_gallowmere_pch_common})
endfunction()

set(GALLOWMERE_UNITY_BATCH 8 CACHE STRING "Sources compiled together in one unity batch")

function(gallowmere_precompile_all)
  _gallowmere_collect_targets(${CMAKE_SOURCE_DIR} _all)
  _gallowmere_pch_host(gallowmere_pch_engine)
  if(TARGET test_support)
    _gallowmere_pch_host(gallowmere_pch_tests deps::gmock deps::gtest)
    target_precompile_headers(gallowmere_pch_tests PRIVATE ${_gallowmere_pch_tests})
  endif()
  foreach(_t ${_all})
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_sources ${_t} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.(cpp|cc)$")
    # Generated code and tiny helper programs gain nothing from it.
    list(LENGTH _sources _count)
    if(_count LESS 3 OR _t STREQUAL engine_scene_pack)
      continue()
    endif()
    # Parsing and instantiating the same headers dominates compile time; a
    # batch keeps a one-file change from rebuilding the whole target.
    set_target_properties(${_t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${GALLOWMERE_UNITY_BATCH})
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    if(TARGET gallowmere_pch_tests AND (_libs MATCHES "test_support|deps::gtest|deps::gmock" OR _t STREQUAL test_support))
      target_precompile_headers(${_t} REUSE_FROM gallowmere_pch_tests)
    else()
      target_precompile_headers(${_t} REUSE_FROM gallowmere_pch_engine)
    endif()
  endforeach()
endfunction()
