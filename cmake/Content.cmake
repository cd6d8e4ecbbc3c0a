# Generated content shared by the programs and the tests: the shipped fonts
# come from the host-side font tool, once per build tree.
if(NOT GALLOWMERE_HOST_TOOLS_DIR)
  message(FATAL_ERROR "GALLOWMERE_HOST_TOOLS_DIR is not set: build tools/ first and pass its bin folder")
endif()
set(GALLOWMERE_CONTENT_DIR ${CMAKE_BINARY_DIR}/content)
set(GALLOWMERE_FONTS ${GALLOWMERE_CONTENT_DIR}/NEWFONT.FNT ${GALLOWMERE_CONTENT_DIR}/RUSFONT.FNT)
add_custom_command(
  OUTPUT ${GALLOWMERE_FONTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GALLOWMERE_CONTENT_DIR}
  COMMAND ${GALLOWMERE_HOST_TOOLS_DIR}/fontgen --out ${GALLOWMERE_CONTENT_DIR}
  DEPENDS ${GALLOWMERE_HOST_TOOLS_DIR}/fontgen
  COMMENT "Generating the shipped fonts"
  VERBATIM)
add_custom_target(shipped_fonts DEPENDS ${GALLOWMERE_FONTS})

# gallowmere_embed_fonts(<target> <resource script>): the script names the
# fonts by file name ("NEWFONT.FNT"); windres does not track such files.
function(gallowmere_embed_fonts target script)
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${GALLOWMERE_FONTS})
  set_property(SOURCE ${script} APPEND PROPERTY INCLUDE_DIRECTORIES ${GALLOWMERE_CONTENT_DIR})
  add_dependencies(${target} shipped_fonts)
endfunction()

# The clock's sounds come from the host-side sound tool (tools/soundgen) as
# Ogg Vorbis files: Tick.ogg, Chimes.ogg and Strike.ogg.
set(GALLOWMERE_SOUNDS ${GALLOWMERE_CONTENT_DIR}/Tick.ogg ${GALLOWMERE_CONTENT_DIR}/Chimes.ogg
                      ${GALLOWMERE_CONTENT_DIR}/Strike.ogg)
add_custom_command(
  OUTPUT ${GALLOWMERE_SOUNDS}
  COMMAND ${GALLOWMERE_HOST_TOOLS_DIR}/soundgen --out ${GALLOWMERE_CONTENT_DIR}
  DEPENDS ${GALLOWMERE_HOST_TOOLS_DIR}/soundgen
  COMMENT "Generating the clock's sounds"
  VERBATIM)
add_custom_target(shipped_sounds DEPENDS ${GALLOWMERE_SOUNDS})

# gallowmere_embed_sounds(<target> <resource script>): the script names the
# sounds by file name ("Tick.ogg").
function(gallowmere_embed_sounds target script)
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${GALLOWMERE_SOUNDS})
  set_property(SOURCE ${script} APPEND PROPERTY INCLUDE_DIRECTORIES ${GALLOWMERE_CONTENT_DIR})
  add_dependencies(${target} shipped_sounds)
endfunction()

# gallowmere_embed_effects(<target>): the shipped effect files and their Lua
# libraries (clock/src/data/Effects), through clock/src/ShippedEffects.rc, for
# the renderer and the tests that draw with them.
set(GALLOWMERE_EFFECTS_DIR ${CMAKE_SOURCE_DIR}/clock/src/data/Effects)
set(GALLOWMERE_EFFECTS_RC ${CMAKE_SOURCE_DIR}/clock/src/ShippedEffects.rc)
function(gallowmere_embed_effects target)
  file(GLOB _effects CONFIGURE_DEPENDS ${GALLOWMERE_EFFECTS_DIR}/*)
  target_sources(${target} PRIVATE ${GALLOWMERE_EFFECTS_RC})
  set_property(SOURCE ${GALLOWMERE_EFFECTS_RC} APPEND PROPERTY OBJECT_DEPENDS ${_effects})
  set_property(SOURCE ${GALLOWMERE_EFFECTS_RC} APPEND PROPERTY INCLUDE_DIRECTORIES ${GALLOWMERE_EFFECTS_DIR})
endfunction()
