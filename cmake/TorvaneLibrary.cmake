# torvane_library(NAME SOURCES...) makes a static library of the sources given.
function(torvane_library name)
  if(ARGN)
    add_library(${name} STATIC ${ARGN})
  else()
    # Nothing to compile yet: an empty source keeps the target linkable.
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp" "")
    add_library(${name} STATIC "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
  endif()
endfunction()
