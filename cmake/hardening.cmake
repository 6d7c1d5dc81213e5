# The program is hardened as Debian hardens its packages (dpkg-buildflags
# with hardening=+all): a stack protector in every function with an array
# or an address taken, the C library's checked forms of its string and
# memory functions where a size is known (which need the optimizer), and on
# Linux probes into a large stack frame, a position-independent program
# whose relocations are read-only and bound at its start, and on x86-64
# landing marks for the processor's control-flow checks. The Windows program
# is relocatable anywhere in the 64-bit address space (ASLR, high entropy)
# and its data is never executable (DEP); MinGW-w64's checked forms and
# stack protector are linked in (libssp), so that it still needs no DLL
# beyond Windows' own. The sanitizer and fuzzing builds have checks of
# their own and are left as they are.
if(NOT LINESUBST_SANITIZE AND NOT LINESUBST_FUZZ)
  # At the link too, where MinGW-w64's driver adds libssp for it.
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  if(WIN32)
    add_link_options(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  else()
    # Position-independent code as each target needs it: -fPIE and -pie for
    # the programs, -fPIC for the test tools' shared modules.
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-clash-protection)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
      add_compile_options(-fcf-protection)
    endif()
  endif()
endif()
