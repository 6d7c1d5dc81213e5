# Read after CMake's own rules for the compiler (CMAKE_USER_MAKE_RULES_OVERRIDE,
# set by cmake/debian11.cmake): each object depends on the headers it
# includes, less the system's, which lie in the Debian 11 root's /usr.
set(CMAKE_DEPFILE_FLAGS_C "-MMD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_CXX "-MMD -MT <DEP_TARGET> -MF <DEP_FILE>")
