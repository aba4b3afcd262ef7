# The third-party notices of a release, from the one table of packaging/third-party.txt:
# THIRD-PARTY-NOTICES.txt in the build folder (the ZIP and the web page carry it beside the
# licence texts of packaging/licenses/), and the link maps that the release test reads to see
# which libraries the linker took (link-maps/<program>.map).
#
#   quill_third_party(RELEASE)   fills QUILL_THIRD_PARTY_TEXTS with the licence files the release
#                                needs and QUILL_RELEASE_LICENCE with the licence of it as a whole,
#                                and writes the notice file
#   quill_link_map(TARGET)       has the linker write the map of TARGET's link

set(QUILL_THIRD_PARTY_TABLE ${PROJECT_SOURCE_DIR}/packaging/third-party.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUILL_THIRD_PARTY_TABLE})

function(quill_third_party release)
  file(STRINGS ${QUILL_THIRD_PARTY_TABLE} lines ENCODING UTF-8)
  # The Windows libraries come from the source packages that scripts/build-windows-deps fetched,
  # whose exact versions its prefix records ("xz-utils_5.4.1-1%2bdeb12u1"): the notice names
  # those, in place of the table's.
  set(built_versions "")
  if(DEFINED QUILL_MINGW_PREFIX AND EXISTS "${QUILL_MINGW_PREFIX}/versions.txt")
    file(STRINGS "${QUILL_MINGW_PREFIX}/versions.txt" built_versions)
  endif()
  set(entries "")
  set(texts "")
  set(copyleft "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 7)
      message(FATAL_ERROR "packaging/third-party.txt: not 7 columns: ${line}")
    endif()
    set(values "")
    foreach(field IN LISTS fields)
      string(STRIP "${field}" field)
      list(APPEND values "${field}")
    endforeach()
    list(GET values 0 name)
    list(GET values 1 version)
    list(GET values 2 licence)
    list(GET values 3 files)
    list(GET values 4 releases)
    list(GET values 6 source)
    string(REGEX MATCH "^[^ ]+" package "${source}")
    foreach(built IN LISTS built_versions)
      if(built MATCHES "^${package}_(.+)$")
        string(REPLACE "%2b" "+" version_built "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "^[^ ]+ [^ ]+" "${package} ${version_built}" source "${source}")
      endif()
    endforeach()
    string(REPLACE " " ";" releases "${releases}")
    if(NOT release IN_LIST releases)
      continue()
    endif()
    string(REPLACE " " ";" files "${files}")
    list(REMOVE_ITEM files "-")
    set(where "")
    foreach(file IN LISTS files)
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/packaging/licenses/${file})
        message(FATAL_ERROR "packaging/third-party.txt: ${name}: no packaging/licenses/${file}")
      endif()
      list(APPEND texts ${file})
      list(APPEND where "licenses/${file}")
    endforeach()
    list(JOIN where ", " where)
    if(where STREQUAL "")
      set(where "the copyright file of its Debian package")
    endif()
    if(licence MATCHES "^GPL-3.0-or-later$")
      list(APPEND copyleft "${name}")
    endif()
    string(APPEND entries "\n${name} ${version}\n"
      "  Licence: ${licence}\n"
      "  Copyright notices and licence text: ${where}\n"
      "  Source: Debian 12's source package ${source}\n")
  endforeach()
  list(REMOVE_DUPLICATES texts)

  if(release STREQUAL "windows")
    set(what "quill ${PROJECT_VERSION} for Windows (quill.exe, quill-trans.exe)")
  elseif(release STREQUAL "web")
    set(what "the quill ${PROJECT_VERSION} web page (quill-web*.js, quill-web*.wasm)")
  else()
    set(what "quill ${PROJECT_VERSION} for Debian")
  endif()
  set(rebuild "")
  if(release STREQUAL "windows")
    set(rebuild " quill's\nscripts/build-windows-deps builds the libraries from them as the release has them.")
  endif()
  if(copyleft)
    list(JOIN copyleft ", " copyleft)
    set(whole "GPL-3.0-or-later")
    set(as_a_whole
      "quill's own code is under the MIT licence (LICENSE). The programs also contain the\n"
      "libraries below. Because ${copyleft} is under the GNU General Public License,\n"
      "version 3 or later, the programs as a whole are distributed under that licence\n"
      "(licenses/GPL-3.0.txt). The other libraries' licences allow this, and each keeps its\n"
      "own notice below.\n"
      "\n"
      "The corresponding source is quill's source of this version together with the Debian 12\n"
      "source packages named below, kept at https://snapshot.debian.org/package/NAME/VERSION/\n"
      "(and fetched with `apt-get source NAME=VERSION` on Debian 12).${rebuild}\n")
  else()
    set(whole "MIT")
    set(as_a_whole
      "quill's own code is under the MIT licence (LICENSE), and so is this release as a whole.\n"
      "It also contains the libraries below, each under its own licence, whose notices follow.\n"
      "Their source: the Debian 12 source packages named below\n"
      "(https://snapshot.debian.org/package/NAME/VERSION/).\n")
  endif()
  string(CONCAT notice "Third-party code in ${what}\n\n" ${as_a_whole} "${entries}")
  file(WRITE ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt "${notice}")
  # The licence files, one a line, for the scripts that gather a release by hand (the web page).
  list(JOIN texts "\n" text_lines)
  file(WRITE ${PROJECT_BINARY_DIR}/third-party-texts.txt "${text_lines}\n")
  set(QUILL_THIRD_PARTY_TEXTS ${texts} PARENT_SCOPE)
  set(QUILL_RELEASE_LICENCE ${whole} PARENT_SCOPE)
endfunction()

function(quill_link_map target)
  # GNU ld's option (emscripten 3.1.6 passes no map option on to wasm-ld: the web page's list is
  # the four libraries of cmake/Web.cmake and emscripten's own).
  if(TARGET ${target} AND NOT EMSCRIPTEN)
    target_link_options(${target} PRIVATE "LINKER:-Map=${PROJECT_BINARY_DIR}/link-maps/${target}.map")
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/link-maps)
  endif()
endfunction()
