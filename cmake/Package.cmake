# What a player installs: the manual pages, the README, the translators' guide, the licence and
# the changelog beside the programs' own install rules, and the Debian package made of all of them by CPack
# (cmake --build build --target package gives build/quill_<version>_amd64.deb). Included last,
# after every install rule.
include(GNUInstallDirs)

# The Windows release: a ZIP (build-windows/quill-<version>-windows-x86_64.zip) with the programs
# installed to QUILL_RUNTIME_DESTINATION (quill.exe, and quill-trans.exe when its window is part
# of the build), statically linked so that no DLL goes beside them, and the documents a player
# and a translator read.
if(WIN32)
  # The player's short readme (the README of the source tree is the developers'), quill's own
  # licence, the notices of the libraries linked in and their licence texts
  # (cmake/ThirdParty.cmake).
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY
    NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION .)
  list(TRANSFORM QUILL_THIRD_PARTY_TEXTS PREPEND ${PROJECT_SOURCE_DIR}/packaging/licenses/)
  install(FILES ${QUILL_THIRD_PARTY_TEXTS} DESTINATION licenses)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/translating.md DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME quill)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME quill-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

set(QUILL_PACKAGE_MAINTAINER "quill developers <quill@example.org>" CACHE STRING
    "Maintainer of the Debian package, \"Name <address>\"")

# Debian wants manual pages and changelogs compressed with gzip -9n (no name, no time stamp, so
# the same input always makes the same bytes).
find_program(QUILL_GZIP gzip REQUIRED)
set(compressed "")
foreach(page IN ITEMS quill.1 quill-trans.1)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND compressed ${PROJECT_BINARY_DIR}/man/${page})
endforeach()
list(APPEND compressed ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(gzipped "")
foreach(file IN LISTS compressed)
  cmake_path(GET file FILENAME name)
  set(output ${PROJECT_BINARY_DIR}/package-files/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package-files
    COMMAND ${QUILL_GZIP} -9n -c ${file} > ${output}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND gzipped ${output})
endforeach()
add_custom_target(quill_package_files ALL DEPENDS ${gzipped})

install(FILES ${PROJECT_BINARY_DIR}/package-files/quill.1.gz ${PROJECT_BINARY_DIR}/package-files/quill-trans.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/translating.md
  ${PROJECT_SOURCE_DIR}/packaging/copyright
  ${PROJECT_BINARY_DIR}/package-files/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fan translation of a PSP game for your own copy")
# Debian shows the description as it stands, so its lines are kept within 80 columns here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "quill applies a fan translation to the player's own copy of one PSP game."
  "Given the disc image (ISO or CSO) it checks that the image is the game and"
  "writes a translated image: the executable is patched, the event scripts are"
  "assembled again with the translated dialogue, pictures and other files are"
  "replaced, and voices, music, sound effects and movies can be left out to make"
  "the image much smaller."
  ""
  "The package holds the desktop program quill-trans, with its menu entry, and"
  "the console program quill, which also carries the tools with which"
  "translators take the game's files apart and put their work back.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the shared libraries the programs are linked with (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
