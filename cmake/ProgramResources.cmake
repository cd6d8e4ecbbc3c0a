# Resources the programs get from the build itself: the processor their
# manifests name, and the build hash the renderer reports.

# The manifests name the processor the build is for.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(GALLOWMERE_MANIFEST_ARCH amd64)
else()
  set(GALLOWMERE_MANIFEST_ARCH x86)
endif()

# The build hash is the commit's short hash at build time, not at configure
# time: the script runs on every build and rewrites its resource script only
# when the hash changed, so that an unchanged commit rebuilds nothing and the
# hash never reaches a compiler flag (ccache keeps every other object).
set(GALLOWMERE_BUILD_HASH_RC ${CMAKE_BINARY_DIR}/generated/BuildHash.rc)
add_custom_target(build_hash
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${GALLOWMERE_BUILD_HASH_RC}
          -P ${CMAKE_CURRENT_LIST_DIR}/BuildHash.cmake
  BYPRODUCTS ${GALLOWMERE_BUILD_HASH_RC}
  COMMENT "Reading the build hash"
  VERBATIM)

# gallowmere_build_hash_resource(<target>): the RCDATA "BUILDHASH" of the
# target, the hash as a zero-terminated text.
function(gallowmere_build_hash_resource target)
  target_sources(${target} PRIVATE ${GALLOWMERE_BUILD_HASH_RC})
  add_dependencies(${target} build_hash)
endfunction()
