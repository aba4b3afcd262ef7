# Packs the patch archive: cmake -DSOURCE=<patch folder> -DGENERATED=<generated files>
#   -DLIST=<file list> -DSTAGE=<staging folder> -DOUTPUT=<zip> -DSEVENZIP=<7zz> -P pack.cmake
# Each line of the list is "S <path>" (a file of the patch folder) or "G <path>" (a file made
# by the build), the path being the one inside the archive.

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(STRINGS ${LIST} lines ENCODING UTF-8)

set(lzma_files "")
set(deflate_files "")
set(stored_files "")
foreach(line IN LISTS lines)
  string(SUBSTRING "${line}" 0 1 origin)
  string(SUBSTRING "${line}" 2 -1 path)
  if(origin STREQUAL "G")
    set(from ${GENERATED}/${path})
  else()
    set(from ${SOURCE}/${path})
  endif()
  get_filename_component(dir ${STAGE}/${path} DIRECTORY)
  file(COPY ${from} DESTINATION ${dir})

  # Texts and scripts compress best with LZMA; catalogues stay deflated so that any ZIP tool can
  # read them; pictures and media are already compressed and are stored.
  if(path MATCHES "^(exe|exe/langs|script)/[^/]+\\.txt$" OR path MATCHES "^texts/[^/]+\\.bin$")
    string(APPEND lzma_files "${path}\n")
  elseif(path MATCHES "^locale/[^/]+\\.txt$")
    string(APPEND deflate_files "${path}\n")
  else()
    string(APPEND stored_files "${path}\n")
  endif()
endforeach()

set(partial ${OUTPUT}.partial)
file(REMOVE ${partial})
foreach(kind IN ITEMS lzma deflate stored)
  if(kind STREQUAL "lzma")
    set(method "LZMA:eos=off")
  elseif(kind STREQUAL "deflate")
    set(method "Deflate")
  else()
    set(method "Copy")
  endif()
  if(${kind}_files STREQUAL "")
    continue()
  endif()
  set(names ${STAGE}/../patch-${kind}.txt)
  file(WRITE ${names} "${${kind}_files}")
  # -tzip -mm: one method per group; -mtc=off: no NTFS time fields, which nothing reads.
  execute_process(COMMAND ${SEVENZIP} a -tzip -mm=${method} -mtc=off -bd -bso0 -bsp0 ${partial} @${names}
    WORKING_DIRECTORY ${STAGE}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "7zz failed to pack the ${kind} files of the patch archive")
  endif()
endforeach()
if(NOT EXISTS ${partial})
  message(FATAL_ERROR "The patch archive has no files")
endif()
file(RENAME ${partial} ${OUTPUT})
