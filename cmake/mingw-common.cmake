# The posix thread model is required: the win32 one has no std::thread or std::mutex.
set(CMAKE_C_COMPILER   ${GALLOWMERE_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GALLOWMERE_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${GALLOWMERE_TRIPLET}-windres)
set(CMAKE_AR           ${GALLOWMERE_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${GALLOWMERE_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${GALLOWMERE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Plain -static: without it the programs still need libwinpthread-1.dll and
# silently exit under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
