# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS):
# rewrites each of them in the fixed form that makes them reproducible.
if(NOT CPACK_LINESUBST_NORMALIZE)
  message(FATAL_ERROR "Making the packages needs Python 3, which CMake did not find when it "
                      "configured the build")
endif()
execute_process(COMMAND ${CPACK_LINESUBST_NORMALIZE} ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
