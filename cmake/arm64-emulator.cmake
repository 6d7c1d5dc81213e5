# How this machine runs a Linux program built for 64-bit ARM: under
# qemu-user, with the C library of Debian 11 for ARM from the Debian 11 root
# (cmake/debian11.cmake), the one it is built against.
get_filename_component(linesubst_arm64_libraries
  ${CMAKE_CURRENT_LIST_DIR}/../build/debian11/usr/aarch64-linux-gnu ABSOLUTE)
set(LINESUBST_ARM64_EMULATOR qemu-aarch64-static -L ${linesubst_arm64_libraries})
