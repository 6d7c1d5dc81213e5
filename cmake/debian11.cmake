# What the builds of the Linux downloads share (cmake/debian11-x86_64.cmake,
# cmake/debian11-aarch64.cmake): they are made in the Debian 11 root,
# build/debian11 (`ensure-deps.sh --root` makes it), with its compilers and
# binary tools, against its C library, glibc 2.31, and with its C++ library
# linked in, so that they run on Debian 11, Ubuntu 20.04 and every later
# system. Each tool in scripts/debian11/ is the root's, run there.
# LINESUBST_DEBIAN11_TRIPLET names the processor's tools.
get_filename_component(LINESUBST_DEBIAN11_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/debian11
  ABSOLUTE)
set(LINESUBST_DEBIAN11_TOOLS ${CMAKE_CURRENT_LIST_DIR}/../scripts/debian11)
set(CMAKE_C_COMPILER ${LINESUBST_DEBIAN11_TOOLS}/${LINESUBST_DEBIAN11_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LINESUBST_DEBIAN11_TOOLS}/${LINESUBST_DEBIAN11_TRIPLET}-g++)
# The tests compile GoogleTest from the root's sources.
set(LINESUBST_GTEST_SOURCES ${LINESUBST_DEBIAN11_ROOT}/usr/src/googletest)
# The headers of the root's /usr are not in this machine's /usr, where make
# looks for what an object depends on: the dependencies name the project's
# headers alone.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/debian11_rules.cmake)
