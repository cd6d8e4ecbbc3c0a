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

# Replaces a target's C++ sources by batches that include them. CMake's own
# unity builds include each source by its absolute path, which then is part of
# the batch's text and so of the object cache's key; these batches include
# them by their path relative to the batch, the same in every clone.
function(_gallowmere_unity target)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_source_dir ${target} SOURCE_DIR)
  get_target_property(_binary_dir ${target} BINARY_DIR)
  set(_unity_dir ${_binary_dir}/unity)
  set(_kept)
  set(_batched)
  foreach(_s ${_sources})
    get_filename_component(_abs ${_s} ABSOLUTE BASE_DIR ${_source_dir})
    get_source_file_property(_skip ${_abs} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(_generated ${_abs} TARGET_DIRECTORY ${target} GENERATED)
    if(_s MATCHES "\\.(cpp|cc)$" AND NOT _skip AND NOT _generated)
      list(APPEND _batched ${_abs})
    else()
      list(APPEND _kept ${_s})
    endif()
  endforeach()
  set(_batches)
  set(_content "")
  set(_in_batch 0)
  set(_index 0)
  list(LENGTH _batched _left)
  foreach(_abs ${_batched})
    file(RELATIVE_PATH _rel ${_unity_dir} ${_abs})
    string(APPEND _content "#include \"${_rel}\"\n")
    math(EXPR _in_batch "${_in_batch} + 1")
    math(EXPR _left "${_left} - 1")
    if(_in_batch EQUAL GALLOWMERE_UNITY_BATCH OR _left EQUAL 0)
      set(_file ${_unity_dir}/${target}_${_index}.cpp)
      # Written only when it changes, so a configure run rebuilds nothing.
      file(CONFIGURE OUTPUT ${_file} CONTENT "// Sources of ${target} compiled together.\n${_content}")
      list(APPEND _batches ${_file})
      set(_content "")
      set(_in_batch 0)
      math(EXPR _index "${_index} + 1")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${_kept} ${_batches})
endfunction()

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
    _gallowmere_unity(${_t})
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    if(TARGET gallowmere_pch_tests AND (_libs MATCHES "test_support|deps::gtest|deps::gmock" OR _t STREQUAL test_support))
      target_precompile_headers(${_t} REUSE_FROM gallowmere_pch_tests)
    else()
      target_precompile_headers(${_t} REUSE_FROM gallowmere_pch_engine)
    endif()
  endforeach()
endfunction()
