# Test executables run under Wine through the emulator wrapper; each one is a
# CTest test of its own so that CTest -j runs them in parallel.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/wine/wine-run.sh)

# The generous limit is for a machine running many other programs: a test
# program takes a minute or two on a quiet one, and the longest took 14
# minutes with busy loops on its two cores (contended-tests.sh).
set(GALLOWMERE_TEST_TIMEOUT 1800 CACHE STRING "Seconds one test program may run")

# Seconds the test programs and their parts take on six cores, longest first.
# CTest starts the costliest tests first; it learns their costs from its own
# runs, but a fresh clone (as CI has) has none, and the run then went by the
# order of declaration and ended with the longest test running alone. The
# outage runs of the music wait on real time (two outages of 20 s and the
# songs around them), busy machine or not, and start among the first. The
# figures are a run's as `tools/timeline/timeline.py show --costs` prints
# them (scripts/test.sh keeps the timeline of its tests).
set(GALLOWMERE_TEST_COSTS
  clock_music_tests_outage_silent 160 clock_music_tests_outage_ticks 159 sound_tests_music 108
  sound_tests_alone 97 clock_music_tests 89 clock_tests_music 85 sound_tests_hosts 74
  settings_program_tests 65 clock_tests_wallpaper 56 clock_tests_pictures 51 sound_tests 50
  clock_music_tests_return 49 clock_tests_copies 46 clock_tests 46 report_tests_alone 42
  d3dapp_tests_alone 41 sound_tests_streams 37 clock_program_tests 36 d3dapp_tests_real_device 34
  graphics_tests 33 settings_tests 31 effects_tests_shipped 31 sound_tests_resume 29
  d3dapp_tests_wallpaper 28 settings_program_tests_renderer 24 clock_app_tests_real_device 24
  clock_app_tests 22 d3dapp_tests 19 report_tests 18 scene_tests_shipped 17 sound_tests_device 16
  d3dapp_tests_settings 14 test_support_tests 12 graphics_tests_alone 11 scene_tests_hostile 8
  effects_tests 7 scene_tests 3 utils_tests 3)

# gallowmere_add_gtest_run(<test name> <program target> [OWN_SESSION] [ARGS...])
# Runs the GoogleTest program through tools/wine/run-gtest.sh, which fails a
# run that ended before its tests were done even when its exit code is 0.
# Every run starts from a prefix without settings a killed run left behind.
# OWN_SESSION runs it in a Wine session of its own, on the folder
# sessions/<test name> of the build tree, which clears its own prefix.
function(gallowmere_add_gtest_run test program)
  cmake_parse_arguments(R "OWN_SESSION" "" "" ${ARGN})
  get_property(_cleared GLOBAL PROPERTY GALLOWMERE_PREFIX_CLEARED)
  if(NOT _cleared)
    add_test(NAME prefix_settings_cleared COMMAND bash ${CMAKE_SOURCE_DIR}/tools/wine/clear-settings.sh)
    set_tests_properties(prefix_settings_cleared PROPERTIES FIXTURES_SETUP clean_prefix)
    set_property(GLOBAL PROPERTY GALLOWMERE_PREFIX_CLEARED ON)
  endif()
  set(_session)
  if(R_OWN_SESSION)
    set(_session --own-session ${CMAKE_BINARY_DIR}/sessions/${test})
  endif()
  add_test(NAME ${test} COMMAND bash ${CMAKE_SOURCE_DIR}/tools/wine/run-gtest.sh ${_session} ${test}.xml
                                $<TARGET_FILE:${program}> ${R_UNPARSED_ARGUMENTS})
  # A developer's GTEST_FILTER narrows each run's own filter (TestMain.cpp); a
  # run it leaves without a test says so and counts as skipped.
  set_tests_properties(${test} PROPERTIES TIMEOUT ${GALLOWMERE_TEST_TIMEOUT} SKIP_RETURN_CODE 77)
  if(R_OWN_SESSION)
    # Its prefix is a copy of one kept ready for every session of the tree
    # (make-prefix.sh): a second where making one takes ten.
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "GALLOWMERE_PREFIX_TEMPLATE=${CMAKE_BINARY_DIR}/sessions/prefix-template")
  else()
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED clean_prefix)
  endif()
  list(FIND GALLOWMERE_TEST_COSTS ${test} _at)
  if(_at GREATER_EQUAL 0)
    math(EXPR _at "${_at} + 1")
    list(GET GALLOWMERE_TEST_COSTS ${_at} _cost)
    set_tests_properties(${test} PROPERTIES COST ${_cost})
  endif()
endfunction()

# gallowmere_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [OWN_SESSION]
#                     [ALONE <gtest filter>] [OWN_SESSIONS <suffix> <gtest filter> ...])
# Each pair of OWN_SESSIONS becomes the test <name>_<suffix>: the tests its
# filter names, in a Wine session of their own (display, sound server, Wine
# server and prefix), so that tests which would otherwise have to run alone
# run beside the others, and a long program's parts beside each other.
# ALONE names the tests that read what every program under one Wine server
# shares (the desktop's foreground window and cursor, named kernel objects),
# or that keep the server busy for seconds (crash dumps): they become the
# test <name>_alone, alone on a session of its own as a pair of OWN_SESSIONS.
# <name> runs the tests that no filter names; OWN_SESSION gives it a session
# of its own too (a program whose every test takes the foreground).
function(gallowmere_add_test name)
  cmake_parse_arguments(T "OWN_SESSION" "ALONE" "SOURCES;LIBS;LABELS;OWN_SESSIONS" ${ARGN})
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
  set(_sessions ${T_OWN_SESSIONS})
  if(T_ALONE)
    list(APPEND _sessions alone ${T_ALONE})
  endif()
  # The main run leaves out what the own sessions run.
  set(_elsewhere)
  set(_pairs ${_sessions})
  while(_pairs)
    list(POP_FRONT _pairs _suffix _filter)
    if(NOT _filter)
      message(FATAL_ERROR "gallowmere_add_test(${name}): OWN_SESSIONS ${_suffix} has no filter")
    endif()
    list(APPEND _elsewhere ${_filter})
  endwhile()
  set(_own)
  if(T_OWN_SESSION)
    set(_own OWN_SESSION)
  endif()
  if(_elsewhere)
    list(JOIN _elsewhere ":" _elsewhere)
    gallowmere_add_gtest_run(${name} ${name} ${_own} --gtest_color=no --gtest_filter=-${_elsewhere})
  else()
    gallowmere_add_gtest_run(${name} ${name} ${_own} --gtest_color=no)
  endif()
  while(_sessions)
    list(POP_FRONT _sessions _suffix _filter)
    gallowmere_add_gtest_run(${name}_${_suffix} ${name} OWN_SESSION --gtest_color=no --gtest_filter=${_filter})
    set_tests_properties(${name}_${_suffix} PROPERTIES LABELS "${T_LABELS}")
    set_property(TEST ${name}_${_suffix} APPEND PROPERTY ENVIRONMENT "${_env}")
  endwhile()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "${_env}")
endfunction()
