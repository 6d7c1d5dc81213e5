# Builds the Linux program for x86-64 as it is packaged: in the Debian 11
# root (cmake/debian11.cmake). It runs on this machine as it is.
set(LINESUBST_DEBIAN11_TRIPLET x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian11.cmake)
