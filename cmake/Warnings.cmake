# Project-wide compile settings for our own targets (third-party code is
# built by its own recipe and never sees these).
add_library(gallowmere_options INTERFACE)
target_compile_options(gallowmere_options INTERFACE
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  # GCC 12 reports impossible overlaps inside std::string concatenation.
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-cast-function-type>
  # Sources built together are included into one file, and GCC then takes a
  # test's fixture in an unnamed namespace for a type of a header.
  $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
# CI builds with it, so a warning fails the run where it was written instead
# of joining a build log nobody reads; a developer's own build may go on.
option(GALLOWMERE_WARNINGS_AS_ERRORS "Treat warnings in our own code as errors" OFF)
if(GALLOWMERE_WARNINGS_AS_ERRORS)
  target_compile_options(gallowmere_options INTERFACE -Werror)
endif()
target_compile_definitions(gallowmere_options INTERFACE
  WIN32_LEAN_AND_MEAN NOMINMAX STRSAFE_NO_DEPRECATE _WIN32_WINNT=0x0601 WINVER=0x0601
  $<$<CONFIG:Debug>:GALLOWMERE_DEBUG>)
