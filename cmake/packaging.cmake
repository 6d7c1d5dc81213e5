# Installation and packages. `cmake --install` puts the program (and, on
# Linux, its manual page, copyright and changelog) under the prefix; CPack
# makes the downloads in build/packages: a .deb and a .tar.gz on Linux, a .zip
# on Windows.
set(LINESUBST_PACKAGES ${CMAKE_SOURCE_DIR}/build/packages)
set(LINESUBST_MAINTAINER "The linesubst authors <maintainers@users.noreply.github.com>")

if(WIN32)
  install(TARGETS linesubst RUNTIME DESTINATION .)
  # README with the documents it links to, so that its links work in the
  # unzipped folder.
  install(FILES README.md LICENSE DESTINATION .)
  install(FILES docs/safety.md docs/performance.md docs/development.md docs/usage-linux.png
          docs/usage-windows.png DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME linesubst-${PROJECT_VERSION}-windows-x86_64)
  # Everything in one folder of the archive's name, as in the .tar.gz, so
  # that the zip unpacks beside other files without mixing with them.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # Each compressed file carries no name and no time in its header.
  function(linesubst_gzip target file)
    add_custom_command(
      OUTPUT ${file}.gz
      COMMAND gzip -9nkf ${file}
      DEPENDS ${file}
      COMMENT "Compressing ${file}")
    add_custom_target(${target} ALL DEPENDS ${file}.gz)
  endfunction()

  # Debian's copyright file, in its machine-readable format, says what
  # LICENSE says: the notice and the licence text are taken from there.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
  string(FIND "${license}" "Permission is hereby granted" terms_at)
  if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)" OR terms_at EQUAL -1)
    message(FATAL_ERROR "LICENSE has no copyright line or no terms")
  endif()
  set(LINESUBST_COPYRIGHT "${CMAKE_MATCH_1}")
  string(SUBSTRING "${license}" ${terms_at} -1 terms)
  string(STRIP "${terms}" terms)
  # In that format the text's lines are indented, and an empty line is ".".
  string(REGEX REPLACE "\n\n+" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " LINESUBST_LICENSE_TEXT " ${terms}")
  configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
  # The manual page, with the same notice, is dated by the last commit, so
  # that a rebuild gives the same page.
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${LINESUBST_SOURCE_DATE_EPOCH})
  string(TIMESTAMP LINESUBST_MAN_DATE "%B %Y" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  configure_file(man/linesubst.1.in ${CMAKE_BINARY_DIR}/man/linesubst.1 @ONLY)
  linesubst_gzip(manpage ${CMAKE_BINARY_DIR}/man/linesubst.1)
  configure_file(packaging/changelog ${CMAKE_BINARY_DIR}/doc/changelog COPYONLY)
  linesubst_gzip(changelog ${CMAKE_BINARY_DIR}/doc/changelog)

  install(TARGETS linesubst RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_BINARY_DIR}/man/linesubst.1.gz DESTINATION share/man/man1)
  install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz
          DESTINATION share/doc/linesubst)
  # lintian's notes on the .deb that do not hold for it, each with its
  # reason; only the .deb takes them (cpack_environment.cmake).
  install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides
          RENAME linesubst COMPONENT lintian EXCLUDE_FROM_ALL)

  # Each package names the processor it is for, not the building machine's
  # as CPack would: the .deb as Debian does (amd64, arm64), the .tar.gz as
  # x86_64 or arm64.
  set(LINESUBST_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(LINESUBST_ARCHITECTURE x86_64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(LINESUBST_ARCHITECTURE arm64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME linesubst-${PROJECT_VERSION}-linux-${LINESUBST_ARCHITECTURE})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Only what the binary links against. GTK is loaded at run time when a
  # desktop is there, so it is merely suggested: apt installs what a package
  # recommends, and a server that installs a console tool must not get GTK.
  if(NOT LINESUBST_DEBIAN11_ROOT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # Built in the Debian 11 root, the program needs what that root's C
    # library gives, which CPack's own call of dpkg-shlibdeps, on this
    # machine, does not see: cpack_environment.cmake asks the root's, from a
    # folder with the debian/control it wants; cross-built, it looks in the
    # toolchain's libraries.
    set(CPACK_LINESUBST_SHLIBDEPS ${CMAKE_COMMAND} -E env
        DEB_HOST_ARCH=${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}
        ${CMAKE_SOURCE_DIR}/scripts/in-debian11.sh dpkg-shlibdeps -O)
    if(CMAKE_CROSSCOMPILING)
      list(APPEND CPACK_LINESUBST_SHLIBDEPS -l/usr/${LINESUBST_DEBIAN11_TRIPLET}/lib)
    endif()
    set(CPACK_LINESUBST_SHLIBDEPS_PROGRAM ${CMAKE_BINARY_DIR}/linesubst)
    set(CPACK_LINESUBST_SHLIBDEPS_FOLDER ${CMAKE_BINARY_DIR}/shlibdeps)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/shlibdeps/debian)
    file(TOUCH ${CMAKE_BINARY_DIR}/shlibdeps/debian/control)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libgtk-3-0")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LINESUBST_MAINTAINER})
endif()

set(CPACK_PACKAGE_NAME linesubst)
set(CPACK_PACKAGE_VENDOR "The linesubst authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Replace a text in every line of a file, ignoring case")
# Debian shows it as it stands: lines of less than 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "linesubst rewrites a text file: it replaces in every line each occurrence
of a search text by a replacement text, ignoring letter case, and writes the
result in the system's ANSI code page with CR LF line ends.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${LINESUBST_PACKAGES})
set(CPACK_STRIP_FILES ON)
set(CPACK_LINESUBST_SOURCE_DATE_EPOCH ${LINESUBST_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_environment.cmake)
# Once made, each package is rewritten in a fixed form: entries sorted, owned
# by root, with fixed modes and the time of the last commit.
# That takes Python, which building the program does not need.
find_package(Python3 COMPONENTS Interpreter)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/normalize_packages.cmake)
if(Python3_Interpreter_FOUND)
  set(CPACK_LINESUBST_NORMALIZE ${Python3_EXECUTABLE} -B
      ${CMAKE_SOURCE_DIR}/scripts/normalize_archives.py --mtime ${CPACK_LINESUBST_SOURCE_DATE_EPOCH})
endif()
include(CPack)
