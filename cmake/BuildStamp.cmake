# The build stamp of the programs (translation/BuildStamp.h): one generated source in the library
# quill_build_stamp, linked into both front ends. It is written anew whenever anything either
# program is linked from has changed (the modules, the patch archive, the windows, the programs'
# own sources), so it tells the time of the build that made them. Included after the front ends
# are defined.
set(stamp_source ${PROJECT_BINARY_DIR}/BuildStamp.cpp)
set(stamp_programs quill)
if(TARGET quill-trans)
  list(APPEND stamp_programs quill-trans)
endif()

get_property(stamp_depends GLOBAL PROPERTY QUILL_MODULES)
foreach(library IN ITEMS quill_gui quill_patch_archive_data)
  if(TARGET ${library})
    list(APPEND stamp_depends ${library})
  endif()
endforeach()
foreach(program IN LISTS stamp_programs)
  get_target_property(sources ${program} SOURCES)
  get_target_property(source_dir ${program} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
    list(APPEND stamp_depends ${source})
  endforeach()
endforeach()

add_custom_command(OUTPUT ${stamp_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${stamp_source} -P ${CMAKE_CURRENT_LIST_DIR}/make-build-stamp.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make-build-stamp.cmake ${stamp_depends}
  COMMENT "Stamping the build of ${stamp_programs}"
  VERBATIM)
add_library(quill_build_stamp STATIC ${stamp_source})
target_link_libraries(quill_build_stamp PRIVATE quill_translation)
foreach(program IN LISTS stamp_programs)
  target_link_libraries(${program} PRIVATE quill_build_stamp)
endforeach()
