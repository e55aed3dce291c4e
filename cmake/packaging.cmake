# What `cmake --install` puts where, and the packages CPack makes of it
# (scripts/package makes them all):
#   Linux:   rollshear_VERSION_ARCH.deb and rollshear-VERSION-linux-ARCH.tar.gz,
#            the same tree: bin/, share/man/man1/, share/doc/rollshear/
#            (README.md, HACKING.md, copyright, changelog),
#            share/bash-completion/completions/
#   Windows: rollshear-VERSION-windows-x64.zip, everything in one folder:
#            the two .exe files, README.txt (for Windows users),
#            HOW-TO-START.txt, MANUAL.txt (both manual pages as text),
#            COPYRIGHT.txt; and
#            rollshear-VERSION-windows-x64.msi, the installer of the same
#            files (cmake/packaging/msi.cmake)
# The version is the one of project() in the top-level CMakeLists.txt.
include(GNUInstallDirs)

# The maintainer named in the Debian package and its changelog. The
# default is a placeholder under the reserved domain .invalid: set a real
# address with -DROLLSHEAR_PACKAGE_MAINTAINER for a package that goes out.
set(ROLLSHEAR_PACKAGE_MAINTAINER "the ROLL SHEAR developers <rollshear-developers@example.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")
set(ROLLSHEAR_PACKAGE_FILES ${PROJECT_SOURCE_DIR}/cmake/packaging)
set(ROLLSHEAR_INSTALL_STAGE ${PROJECT_BINARY_DIR}/install-stage)
file(MAKE_DIRECTORY ${ROLLSHEAR_INSTALL_STAGE})
# Files written here from the sources are written again when those change.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/man/rollshear.1 ${PROJECT_SOURCE_DIR}/man/rollshear-tool.1
  ${ROLLSHEAR_PACKAGE_FILES}/copyright ${ROLLSHEAR_PACKAGE_FILES}/how-to-start.txt.in
  ${ROLLSHEAR_PACKAGE_FILES}/readme-windows.txt.in ${ROLLSHEAR_PACKAGE_FILES}/rollshear.wxs.in
  ${PROJECT_SOURCE_DIR}/completion/rollshear-tool.bash)

# |source| copied to |target| with Windows line ends.
function(rollshear_write_windows_text source target)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${target} "${text}")
endfunction()

# The manual pages as every package carries them: the version in the
# footer of their .TH line.
set(ROLLSHEAR_MANUAL_PAGES rollshear.1 rollshear-tool.1)
foreach(page ${ROLLSHEAR_MANUAL_PAGES})
  file(READ ${PROJECT_SOURCE_DIR}/man/${page} text)
  string(REGEX REPLACE "(\n?\\.TH [^\n]*\")rollshear[^\"]*(\")" "\\1rollshear ${PROJECT_VERSION}\\2" versioned
         "${text}")
  if(versioned STREQUAL text AND NOT text MATCHES "\\.TH [^\n]*\"rollshear ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "man/${page}: no .TH line with \"rollshear\" in its footer to put the version in")
  endif()
  file(WRITE ${ROLLSHEAR_INSTALL_STAGE}/${page} "${versioned}")
endforeach()

if(WIN32)
  install(TARGETS rollshear rollshear-tool RUNTIME DESTINATION .)
  # MANUAL.txt: both manual pages as plain text, for a system without man:
  # as man lays them out in 78 columns, no word broken, with neither
  # overstrikes nor escape sequences.
  find_program(ROLLSHEAR_GROFF groff)
  mark_as_advanced(ROLLSHEAR_GROFF)
  if(ROLLSHEAR_GROFF)
    set(manual "")
    foreach(page ${ROLLSHEAR_MANUAL_PAGES})
      execute_process(COMMAND ${ROLLSHEAR_GROFF} -man -Tutf8 -P-cbou -rLL=78n -rHY=0 -rcR=1
                              ${ROLLSHEAR_INSTALL_STAGE}/${page}
                      OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
      string(APPEND manual "${text}\n")
    endforeach()
    file(WRITE ${ROLLSHEAR_INSTALL_STAGE}/manual-pages.txt "${manual}")
    rollshear_write_windows_text(${ROLLSHEAR_INSTALL_STAGE}/manual-pages.txt ${ROLLSHEAR_INSTALL_STAGE}/MANUAL.txt)
  else()
    # The build and its tests need no groff; only the packages do.
    install(CODE "message(FATAL_ERROR \"MANUAL.txt is rendered from the manual pages with groff, which is missing (Debian: apt-get install groff-base)\")")
  endif()
  rollshear_write_windows_text(${ROLLSHEAR_PACKAGE_FILES}/copyright ${ROLLSHEAR_INSTALL_STAGE}/COPYRIGHT.txt)
  configure_file(${ROLLSHEAR_PACKAGE_FILES}/readme-windows.txt.in ${ROLLSHEAR_INSTALL_STAGE}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${ROLLSHEAR_PACKAGE_FILES}/how-to-start.txt.in ${ROLLSHEAR_INSTALL_STAGE}/HOW-TO-START.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${ROLLSHEAR_INSTALL_STAGE}/README.txt ${ROLLSHEAR_INSTALL_STAGE}/HOW-TO-START.txt
                ${ROLLSHEAR_INSTALL_STAGE}/MANUAL.txt ${ROLLSHEAR_INSTALL_STAGE}/COPYRIGHT.txt
          DESTINATION .)
else()
  install(TARGETS rollshear rollshear-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual pages as installed, compressed with gzip -9n (no name, no
  # time stamp) where gzip is.
  find_program(ROLLSHEAR_GZIP gzip)
  mark_as_advanced(ROLLSHEAR_GZIP)
  foreach(page ${ROLLSHEAR_MANUAL_PAGES})
    if(ROLLSHEAR_GZIP)
      execute_process(COMMAND ${ROLLSHEAR_GZIP} -9n -c ${ROLLSHEAR_INSTALL_STAGE}/${page}
                      OUTPUT_FILE ${ROLLSHEAR_INSTALL_STAGE}/${page}.gz COMMAND_ERROR_IS_FATAL ANY)
      install(FILES ${ROLLSHEAR_INSTALL_STAGE}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      install(FILES ${ROLLSHEAR_INSTALL_STAGE}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
  # The changelog a Debian package carries, one entry for this version, dated
  # at $SOURCE_DATE_EPOCH when that is set (scripts/package sets it to the
  # time of the last commit).
  string(TIMESTAMP ROLLSHEAR_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${ROLLSHEAR_INSTALL_STAGE}/changelog
       "rollshear (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION} of rollshear and rollshear-tool.\n\n"
       " -- ${ROLLSHEAR_PACKAGE_MAINTAINER}  ${ROLLSHEAR_RELEASE_DATE}\n")
  set(ROLLSHEAR_DOCS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/HACKING.md ${ROLLSHEAR_PACKAGE_FILES}/copyright)
  if(ROLLSHEAR_GZIP)
    execute_process(COMMAND ${ROLLSHEAR_GZIP} -9n -c ${ROLLSHEAR_INSTALL_STAGE}/changelog
                    OUTPUT_FILE ${ROLLSHEAR_INSTALL_STAGE}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND ROLLSHEAR_DOCS ${ROLLSHEAR_INSTALL_STAGE}/changelog.gz)
  else()
    list(APPEND ROLLSHEAR_DOCS ${ROLLSHEAR_INSTALL_STAGE}/changelog)
  endif()
  install(FILES ${ROLLSHEAR_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Where bash-completion looks for a command's completion, by its name.
  install(FILES ${PROJECT_SOURCE_DIR}/completion/rollshear-tool.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rollshear-tool)
endif()

# --- CPack -------------------------------------------------------------------
# The values below reach CPack as they stand, quotes and all.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME rollshear)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ROLL SHEAR developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rebuild the name file of a PAF genealogy data set")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "ROLL SHEAR reads every individual and marriage record of a PAF data set\n"
    "kept in the version-2 file set (INDIV2.DAT, MARR2.DAT, NAME2.DAT,\n"
    "ALPHA.DAT), keeps only the texts that live records still point to, merges\n"
    "texts that differ only in letter case, and points every record at the new\n"
    "name file. On the way it can standardise place names: county and parish\n"
    "terms, state names or postal codes, and \"USA\" at level four.\n"
    "It checks the whole run in memory before it writes a byte, makes a backup\n"
    "first and replaces the name file in one atomic step.\n"
    "rollshear is interactive; rollshear-tool checks, previews, dumps and\n"
    "restores data sets from the command line.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP External)
  set(CPACK_PACKAGE_FILE_NAME rollshear-${PROJECT_VERSION}-windows-x64)
  # The installer: CPack stages the files, cmake/packaging/msi.cmake makes
  # the .msi of them.
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${ROLLSHEAR_PACKAGE_FILES}/msi.cmake)
  set(CPACK_ROLLSHEAR_WXS ${ROLLSHEAR_INSTALL_STAGE}/rollshear.wxs)
  configure_file(${ROLLSHEAR_PACKAGE_FILES}/rollshear.wxs.in ${CPACK_ROLLSHEAR_WXS} @ONLY)
else()
  set(CPACK_GENERATOR DEB TGZ)
  string(TOLOWER ${CMAKE_SYSTEM_NAME} ROLLSHEAR_SYSTEM)
  set(CPACK_PACKAGE_FILE_NAME rollshear-${PROJECT_VERSION}-${ROLLSHEAR_SYSTEM}-${CMAKE_SYSTEM_PROCESSOR})
  # The Debian package: rollshear_VERSION_ARCH.deb, its dependencies as
  # dpkg-shlibdeps finds them.
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ROLLSHEAR_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
