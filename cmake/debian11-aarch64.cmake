# Cross-builds the Linux program for 64-bit ARM in the Debian 11 root
# (cmake/debian11.cmake), with its aarch64 compiler and C library; the tests
# run what it builds under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LINESUBST_DEBIAN11_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian11.cmake)
set(CMAKE_FIND_ROOT_PATH ${LINESUBST_DEBIAN11_ROOT}/usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
include(${CMAKE_CURRENT_LIST_DIR}/arm64-emulator.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LINESUBST_ARM64_EMULATOR})
