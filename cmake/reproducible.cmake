# The same commit builds the same bytes, wherever the checkout lies, whenever
# and by whomever it is built.
#
# LINESUBST_SOURCE_DATE_EPOCH is the one time the artifacts carry: the
# environment's SOURCE_DATE_EPOCH when set, else the time of the last commit.
# A tree without git history and without that variable falls back on the
# current time, and its builds are then not reproducible.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(LINESUBST_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(
    COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE LINESUBST_SOURCE_DATE_EPOCH
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result
    ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR LINESUBST_SOURCE_DATE_EPOCH STREQUAL "")
    string(TIMESTAMP LINESUBST_SOURCE_DATE_EPOCH "%s" UTC)
    message(STATUS "No git history and no SOURCE_DATE_EPOCH: the build is stamped with "
                   "the current time and is not reproducible")
  endif()
endif()
if(NOT LINESUBST_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: "
                      "${LINESUBST_SOURCE_DATE_EPOCH}")
endif()

# Paths in the objects (debug information, __FILE__) name the files relative
# to the checkout; the presets keep the build folders inside it.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)

# The build id is a hash of the linked image, so equal content gives an
# equal id.
add_link_options(-Wl,--build-id=sha1)

if(WIN32)
  # The PE header's time stamp: the linker takes it from SOURCE_DATE_EPOCH,
  # which only the link step sees.
  set(CMAKE_CXX_LINKER_LAUNCHER
      ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${LINESUBST_SOURCE_DATE_EPOCH})
endif()
