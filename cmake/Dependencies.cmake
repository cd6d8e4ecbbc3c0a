# Imported targets over the cached third-party build (scripts/build-thirdparty.sh)
# and Debian's header-only libraries.
if(NOT GALLOWMERE_DEPS_DIR OR NOT EXISTS "${GALLOWMERE_DEPS_DIR}/.complete")
  message(FATAL_ERROR "GALLOWMERE_DEPS_DIR='${GALLOWMERE_DEPS_DIR}' is not a finished third-party build; "
                      "run scripts/build-thirdparty.sh and pass the prefix it prints.")
endif()
set(_deps ${GALLOWMERE_DEPS_DIR})

function(gallowmere_import name lib)
  add_library(deps::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(deps::${name} PROPERTIES IMPORTED_LOCATION "${_deps}/lib/${lib}")
  target_include_directories(deps::${name} SYSTEM INTERFACE "${_deps}/include" ${ARGN})
endfunction()

gallowmere_import(protobuf libprotobuf.a)
gallowmere_import(tinyxml libtinyxml.a)
target_compile_definitions(deps::tinyxml INTERFACE TIXML_USE_STL)
gallowmere_import(pugixml libpugixml.a)
gallowmere_import(ogg libogg.a)
gallowmere_import(vorbis libvorbis.a)
gallowmere_import(vorbisfile libvorbisfile.a)
target_link_libraries(deps::vorbisfile INTERFACE deps::vorbis)
target_link_libraries(deps::vorbis INTERFACE deps::ogg)
gallowmere_import(curl libcurl.a)
target_compile_definitions(deps::curl INTERFACE CURL_STATICLIB)
target_link_libraries(deps::curl INTERFACE ws2_32 crypt32 secur32 bcrypt wldap32 iphlpapi)
gallowmere_import(lua liblua.a "${_deps}/include/lua")
gallowmere_import(gtest libgtest.a)
gallowmere_import(gmock libgmock.a)
target_link_libraries(deps::gmock INTERFACE deps::gtest)

# Header-only: a folder holding only the nlohmann and boost trees, so that the
# whole of /usr/include never lands on a Windows include path.
set(_hdr ${CMAKE_BINARY_DIR}/header-only)
foreach(_tree nlohmann boost)
  if(NOT EXISTS ${_hdr}/${_tree})
    file(MAKE_DIRECTORY ${_hdr})
    file(CREATE_LINK /usr/include/${_tree} ${_hdr}/${_tree} SYMBOLIC)
  endif()
endforeach()
add_library(deps::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(deps::headers SYSTEM INTERFACE ${_hdr})

find_program(PROTOC protoc REQUIRED NO_CMAKE_FIND_ROOT_PATH)
