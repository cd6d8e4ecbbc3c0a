# gallowmere_delay_load_d3dx(<target>): the program imports D3DX (d3dx9_43.dll)
# with a delayed import instead of a plain one, so that it starts on a system
# without the DirectX runtime and can say so itself (Utils/DynamicCalls/
# D3DXRuntime.h). The engine libraries link "d3dx9"; for this program that
# name finds a delayed import library made from the toolchain's own import
# library, which shadows it through a link folder searched first. The test
# programs keep the plain import. Included by each program's folder.
set(_gallowmere_delayed_dir ${CMAKE_BINARY_DIR}/delayed-imports)
set(_gallowmere_delayed_lib ${_gallowmere_delayed_dir}/libd3dx9.a)

find_library(GALLOWMERE_D3DX9_IMPORT NAMES libd3dx9.a REQUIRED)
find_program(GALLOWMERE_NM ${GALLOWMERE_TRIPLET}-nm REQUIRED)
find_program(GALLOWMERE_DLLTOOL ${GALLOWMERE_TRIPLET}-dlltool REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GALLOWMERE_D3DX9_IMPORT})

if(${GALLOWMERE_D3DX9_IMPORT} IS_NEWER_THAN ${_gallowmere_delayed_lib})
  # Every function of the import library, by the name its symbols carry: the
  # 32-bit ones with their stdcall decoration, which --kill-at strips from the
  # imported names.
  execute_process(COMMAND ${GALLOWMERE_NM} ${GALLOWMERE_D3DX9_IMPORT}
    OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(_imp_prefix "__imp_")
    set(_kill_at "")
  else()
    set(_imp_prefix "__imp__")
    set(_kill_at --kill-at)
  endif()
  string(REGEX MATCHALL " I ${_imp_prefix}[^\n]+" _imports "${_symbols}")
  set(_def "LIBRARY d3dx9_43.dll\nEXPORTS\n")
  foreach(_import ${_imports})
    string(REPLACE " I ${_imp_prefix}" "" _name "${_import}")
    string(APPEND _def "${_name}\n")
  endforeach()
  file(WRITE ${_gallowmere_delayed_dir}/d3dx9_43.def "${_def}")
  execute_process(COMMAND ${GALLOWMERE_DLLTOOL} ${_kill_at} --input-def ${_gallowmere_delayed_dir}/d3dx9_43.def
                          --dllname d3dx9_43.dll --output-delaylib ${_gallowmere_delayed_lib}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

# The notification hook that hands the delayed import the library loaded from
# the system folder (D3DXRuntime.cpp) must be linked even where nothing else of
# its file is used.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(_gallowmere_delay_hook __pfnDliNotifyHook2)
else()
  set(_gallowmere_delay_hook ___pfnDliNotifyHook2)
endif()

function(gallowmere_delay_load_d3dx target)
  target_link_directories(${target} BEFORE PRIVATE ${_gallowmere_delayed_dir})
  target_link_options(${target} PRIVATE -Wl,--undefined=${_gallowmere_delay_hook})
endfunction()
