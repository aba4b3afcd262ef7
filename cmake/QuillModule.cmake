# quill_module(NAME [SOURCES a.cpp b.cpp] [PUBLIC quill_x ...] [PRIVATE quill_y ...])
# One static library per subsystem, named quill_<NAME>; without SOURCES a header-only library.
# PUBLIC lists what the module's headers include, PRIVATE what only its sources use.
#
# Headers are included as "module/Header.h" (the folder below src/). Each module gets an include
# root of its own in the build tree that holds only its own headers at that path, as links to the
# sources, and a module sees only its own root and the roots of the modules it depends on. So an
# include of a header of a module the module does not depend on (one that reaches up a layer, or
# sideways) fails to compile. The root is not src/ itself, where `sfs` would also expose the
# headers of sfs/sfs_iso below it.

# quill_include_root(NAME OUT): makes the include root of the headers of the current source
# folder (see above) and stores its path in OUT. The Qt windows' library uses it too.
function(quill_include_root name out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  # The root is made anew at every configure so that a header that left the module leaves its
  # root too; a header that comes re-runs the configure step.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS headers)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC COPY_ON_ERROR)
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(quill_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(M_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quill_module(${name}): unknown arguments ${M_UNPARSED_ARGUMENTS}")
  endif()
  set(target quill_${name})
  quill_include_root(${name} root)

  if(M_SOURCES)
    add_library(${target} STATIC ${M_SOURCES})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC fmt::fmt ${M_PUBLIC} PRIVATE ${M_PRIVATE})
    # quill_core and the build stamp gather the libraries; a header-only module is reached
    # through the modules that use it.
    set_property(GLOBAL APPEND PROPERTY QUILL_MODULES ${target})
  else()
    if(M_PRIVATE)
      message(FATAL_ERROR "quill_module(${name}): a header-only module has no PRIVATE dependencies")
    endif()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${M_PUBLIC})
  endif()
endfunction()
