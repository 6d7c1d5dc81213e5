# Installation and packages. `cmake --install` puts the program (and, on
# Linux, its manual page) under the prefix; CPack makes the downloads in
# build/packages: a .deb and a .tar.gz on Linux, a .zip on Windows.
set(LINESUBST_PACKAGES ${CMAKE_SOURCE_DIR}/build/packages)

if(WIN32)
  install(TARGETS linesubst RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME linesubst-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  configure_file(man/linesubst.1 ${CMAKE_BINARY_DIR}/man/linesubst.1 @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/man/linesubst.1.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/man/linesubst.1
    DEPENDS ${CMAKE_BINARY_DIR}/man/linesubst.1
    COMMENT "Compressing the manual page")
  add_custom_target(manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/man/linesubst.1.gz)
  install(TARGETS linesubst RUNTIME DESTINATION bin)
  install(FILES ${CMAKE_BINARY_DIR}/man/linesubst.1.gz DESTINATION share/man/man1)

  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME linesubst-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Only what the binary links against; GTK is loaded at run time when a
  # desktop is there, so it is merely recommended.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgtk-3-0")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The linesubst authors <maintainers@users.noreply.github.com>")
endif()

set(CPACK_PACKAGE_NAME linesubst)
set(CPACK_PACKAGE_VENDOR "The linesubst authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Replace a text in every line of a file, ignoring case")
set(CPACK_PACKAGE_DESCRIPTION
  "linesubst rewrites a text file: it replaces in every line each occurrence of a search text by a replacement text, ignoring letter case, and writes the result in the system's ANSI code page with CR LF line ends.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${LINESUBST_PACKAGES})
set(CPACK_STRIP_FILES ON)
include(CPack)
