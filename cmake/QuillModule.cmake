# quill_module(NAME SOURCES a.cpp b.cpp DEPS quill_x ...)
# One static library per subsystem, named quill_<NAME>, with the source root on its include path
# so that headers are included as "module/Header.h".
function(quill_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quill_${name} STATIC ${M_SOURCES})
  target_include_directories(quill_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(quill_${name} PUBLIC fmt::fmt ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUILL_MODULES quill_${name})
endfunction()
