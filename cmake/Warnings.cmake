# Project-wide warning flags; CI turns them into errors with -DVELMORA_WERROR=ON.
set(VELMORA_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wpedantic
    -Wformat=2 -Wimplicit-fallthrough -Wnull-dereference)
set(VELMORA_C_WARNINGS -Wall -Wextra -Wshadow -Wpedantic -Wformat=2)

function(velmora_target_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${VELMORA_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:${VELMORA_C_WARNINGS}>)
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# velmora_library(name SOURCES... [DEPS ...]): one static library per layer folder.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  velmora_target_warnings(${name})
endfunction()
