# Read by CPack before it installs and packs (CPACK_PROJECT_CONFIG_FILE).
# Stripping the Windows executable writes its PE header again, with the time
# in SOURCE_DATE_EPOCH or else the current time: it gets the last commit's.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_LINESUBST_SOURCE_DATE_EPOCH})

# The .deb takes lintian's overrides too (packaging.cmake): the install's
# part named lintian, which the plain install leaves out.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_folder)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build_folder} linesubst lintian /)
endif()

# The Depends of a program built in the Debian 11 root: its dpkg-shlibdeps
# answers from its packages. For another processor those are the
# toolchain's, which name the architecture in each relation (libc6:arm64);
# in the package itself, whose architecture it is, the plain name stands
# for it.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_LINESUBST_SHLIBDEPS_PROGRAM)
  execute_process(
    COMMAND ${CPACK_LINESUBST_SHLIBDEPS} ${CPACK_LINESUBST_SHLIBDEPS_PROGRAM}
    WORKING_DIRECTORY ${CPACK_LINESUBST_SHLIBDEPS_FOLDER}
    OUTPUT_VARIABLE shlibdeps
    ERROR_VARIABLE shlibdeps_errors
    RESULT_VARIABLE shlibdeps_result)
  if(NOT shlibdeps_result EQUAL 0 OR NOT shlibdeps MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of "
                        "${CPACK_LINESUBST_SHLIBDEPS_PROGRAM}: ${shlibdeps_errors}")
  endif()
  string(REPLACE ":${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" "" CPACK_DEBIAN_PACKAGE_DEPENDS
                 "${CMAKE_MATCH_1}")
endif()
