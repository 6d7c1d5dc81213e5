# Unit tests (GoogleTest) and end-to-end tests (Python). The cross builds
# and those in the Debian 11 root compile GoogleTest from the sources Debian
# ships (LINESUBST_GTEST_SOURCES, from cmake/debian11.cmake); the Windows
# build runs everything under Wine, the build for 64-bit ARM under
# qemu-user.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(CMAKE_CROSSCOMPILING AND NOT LINESUBST_GTEST_SOURCES)
  set(LINESUBST_GTEST_SOURCES /usr/src/googletest)
endif()
if(LINESUBST_GTEST_SOURCES)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Debian 11's asks for the compatibility of CMake 2.8, which CMake warns of
  # at every configure; the native build still shows any other such warning.
  set(CMAKE_WARN_DEPRECATED OFF CACHE BOOL "" FORCE)
  add_subdirectory(${LINESUBST_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(LINESUBST_GTEST gtest gmock gtest_main)
else()
  find_package(GTest REQUIRED)
  set(LINESUBST_GTEST GTest::gtest GTest::gmock GTest::gtest_main)
endif()

add_executable(linesubst_tests
  driver/command_line_test.cc
  driver/messages_test.cc
  driver/run_test.cc
  driver/rewrite/choose_rewriter_test.cc
  driver/rewrite/double_byte_marks_test.cc
  driver/rewrite/kernels_test.cc
  driver/rewrite/line_ends_test.cc
  driver/rewrite/non_ascii_conversion_test.cc
  driver/rewrite/replace_test.cc
  driver/rewrite/utf16_to_wtf8_test.cc
  driver/rewrite/wtf8_encoding_sink_test.cc
  driver/rewrite/kernels/byte_scan_test.cc
  driver/rewrite/kernels/dense_replace_test.cc
  driver/rewrite/kernels/double_byte_classes_test.cc
  driver/rewrite/kernels/utf16_narrow_test.cc
  driver/rewrite/kernels/utf8_kernels_test.cc
  failure/report_test.cc
  system/case_fold_test.cc
  system/codepage_test.cc
  system/input_file_test.cc
  system/path_test.cc
  system/system_error_test.cc
  system/portable/locale_table_test.cc
  system/portable/utf_test.cc
  tests/reference/lines_test.cc
  tests/reference/string_list_test.cc
  tests/reference/whole_buffer_test.cc
  textio/encoding_test.cc
  textio/source_decoder_test.cc
  textio/source_file_test.cc
)
target_link_libraries(linesubst_tests PRIVATE linesubst_reference ${LINESUBST_GTEST})

set(E2E ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_test.py)

# What the fault tests preload into the Linux program to fail, kill or hold
# it at a call, without the sanitizers' runtime, which must come first where
# it is loaded.
if(NOT WIN32)
  add_library(fault_injector MODULE tests/helpers/fault_injector.cc)
  target_link_libraries(fault_injector PRIVATE ${CMAKE_DL_LIBS})
  target_compile_options(fault_injector PRIVATE -fno-sanitize=all)
  target_link_options(fault_injector PRIVATE -fno-sanitize=all)
  set(LINESUBST_INJECTOR --injector $<TARGET_FILE:fault_injector>)
endif()

if(WIN32)
  add_executable(spawn_exact tests/helpers/spawn_exact.cc)
  add_executable(file_tool tests/helpers/file_tool.cc)
  target_link_libraries(file_tool PRIVATE advapi32)
  add_executable(window_probe tests/helpers/window_probe.cc)
  target_link_libraries(window_probe PRIVATE user32)
  add_executable(version_probe tests/helpers/version_probe.cc)
  target_link_libraries(version_probe PRIVATE version)
  add_executable(codepage_dump tests/helpers/codepage_dump_win32.cc)
  target_include_directories(codepage_dump PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(codepage_dump PRIVATE user32)
  add_executable(codepage_dump_tables tests/helpers/codepage_dump_tables.cc)
  target_link_libraries(codepage_dump_tables PRIVATE linesubst_core)
  add_executable(locale_probe tests/helpers/locale_probe_win32.cc)
  set_target_properties(spawn_exact file_tool window_probe version_probe codepage_dump
    locale_probe PROPERTIES LINK_FLAGS -municode)

  # Wine makes its prefix on first use and talks about it; do that once, first.
  add_test(NAME wine_prefix COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/harness.py)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)

  add_test(NAME imports COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/imports_test.py x86_64-w64-mingw32-objdump
    $<TARGET_FILE:linesubst>)
  add_test(NAME unit COMMAND linesubst_tests)
  add_test(NAME e2e COMMAND ${Python3_EXECUTABLE} ${E2E}
    --exe $<TARGET_FILE:linesubst> --wine --spawn $<TARGET_FILE:spawn_exact>
    --file-tool $<TARGET_FILE:file_tool>)
  add_test(NAME differential COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/differential_test.py
    --native-exe ${LINESUBST_NATIVE_EXE} --other-exe $<TARGET_FILE:linesubst> --wine)
  # The Linux build's tables against Windows' own conversions, entry by entry.
  get_filename_component(LINESUBST_NATIVE_DIR ${LINESUBST_NATIVE_EXE} DIRECTORY)
  string(REPLACE ";" "," LINESUBST_DOUBLE_BYTE_LIST "${LINESUBST_DOUBLE_BYTE_CODE_PAGES}")
  add_test(NAME codepages COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/codepage_differential_test.py
    --windows-dump $<TARGET_FILE:codepage_dump> --native-dump ${LINESUBST_NATIVE_DIR}/codepage_dump
    --windows-tables-dump $<TARGET_FILE:codepage_dump_tables>
    --double-byte ${LINESUBST_DOUBLE_BYTE_LIST} ${LINESUBST_CODE_PAGES})
  # The Linux build's code pages for every locale glibc ships against Windows'.
  add_test(NAME locales COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/locales_test.py
    --probe $<TARGET_FILE:locale_probe> --native ${LINESUBST_NATIVE_DIR}/locale_code_pages
    --supported /usr/share/i18n/SUPPORTED)
  add_test(NAME destinations COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/destinations_test.py --exe $<TARGET_FILE:linesubst> --wine
    --file-tool $<TARGET_FILE:file_tool>)
  add_test(NAME windows COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/window_test.py --exe $<TARGET_FILE:linesubst> --wine
    --probe $<TARGET_FILE:window_probe> --artefacts ${CMAKE_BINARY_DIR}/artefacts)
  # Every package: those for 64-bit ARM run their program under qemu-user.
  include(${CMAKE_SOURCE_DIR}/cmake/arm64-emulator.cmake)
  list(JOIN LINESUBST_ARM64_EMULATOR " " arm64_emulator)
  add_test(NAME packages COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/package_test.py --packages ${LINESUBST_PACKAGES}
    --version ${PROJECT_VERSION} --version-probe $<TARGET_FILE:version_probe>
    --native-build ${CMAKE_SOURCE_DIR}/build/native
    --source-date-epoch ${LINESUBST_SOURCE_DATE_EPOCH} --arm64-emulator "${arm64_emulator}")
  set_tests_properties(unit e2e differential codepages locales destinations windows packages
    PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "WINEDEBUG=-all;LC_ALL=en_US.UTF-8")
elseif(LINESUBST_DEBIAN11_ROOT)
  # A Linux download's program, built in the Debian 11 root: the unit tests
  # (there, or under the toolchain's emulator, which ctest puts before them
  # itself); the program of its .tar.gz through the end-to-end suites that
  # need no desktop, in the root (x86-64) or under qemu-user with the root's
  # C library for 64-bit ARM; its output against this machine's x86-64
  # build on the same files, the benchmark's inputs among them; and, for
  # x86-64, its .deb installed in the root by apt.
  set(enter ${CMAKE_SOURCE_DIR}/scripts/in-debian11.sh)
  if(CMAKE_CROSSCOMPILING)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    add_test(NAME unit COMMAND linesubst_tests)
    set(suite_runner ${Python3_EXECUTABLE})
    set(suite_options --emulator "${emulator}")
  else()
    set(emulator ${enter})
    add_test(NAME unit COMMAND ${enter} $<TARGET_FILE:linesubst_tests>)
    # The suites need root to mount, to change owners and to inject faults.
    set(suite_runner ${enter} --as-root /usr/bin/python3)
    set(suite_options)
    add_test(NAME level_objects COMMAND ${Python3_EXECUTABLE}
      ${CMAKE_SOURCE_DIR}/tests/e2e/level_objects_test.py --nm ${CMAKE_NM}
      $<TARGET_OBJECTS:linesubst_core> COMMAND_EXPAND_LISTS)
    add_test(NAME install COMMAND ${suite_runner}
      ${CMAKE_SOURCE_DIR}/tests/e2e/install_test.py
      --deb ${LINESUBST_PACKAGES}/linesubst_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
    set_tests_properties(install PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  set_tests_properties(unit PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=;LC_CTYPE=")
  # The packaged program, unpacked from the .tar.gz that `make package` made.
  set(packaged ${CMAKE_BINARY_DIR}/packaged)
  file(MAKE_DIRECTORY ${packaged})
  set(packaged_name linesubst-${PROJECT_VERSION}-linux-${LINESUBST_ARCHITECTURE})
  add_test(NAME unpack COMMAND ${CMAKE_COMMAND} -E tar xzf
    ${LINESUBST_PACKAGES}/${packaged_name}.tar.gz WORKING_DIRECTORY ${packaged})
  set_tests_properties(unpack PROPERTIES FIXTURES_SETUP packaged)
  set(packaged_exe ${packaged}/${packaged_name}/bin/linesubst)
  add_test(NAME e2e COMMAND ${suite_runner} ${E2E} --exe ${packaged_exe} ${suite_options})
  foreach(suite destinations faults)
    add_test(NAME ${suite} COMMAND ${suite_runner}
      ${CMAKE_SOURCE_DIR}/tests/e2e/${suite}_test.py --exe ${packaged_exe} ${suite_options}
      ${LINESUBST_INJECTOR})
  endforeach()
  set_tests_properties(e2e destinations faults PROPERTIES FIXTURES_REQUIRED packaged
    SKIP_RETURN_CODE 77)
  get_filename_component(LINESUBST_NATIVE_DIR ${LINESUBST_NATIVE_EXE} DIRECTORY)
  add_test(NAME differential COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/differential_test.py
    --native-exe ${LINESUBST_NATIVE_EXE} --other-exe ${packaged_exe}
    --emulator "${emulator}" --gen ${LINESUBST_NATIVE_DIR}/gen_input)
  set_tests_properties(differential PROPERTIES FIXTURES_REQUIRED packaged)
else()
  # Dump the tables and the locales' code pages for tests of the Windows build.
  add_executable(codepage_dump tests/helpers/codepage_dump_tables.cc)
  target_link_libraries(codepage_dump PRIVATE linesubst_core)
  add_executable(locale_code_pages tests/helpers/locale_code_pages.cc)
  target_link_libraries(locale_code_pages PRIVATE linesubst_core)
  add_test(NAME unit COMMAND linesubst_tests)
  set_tests_properties(unit PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=;LC_CTYPE=")
  # The objects compiled for a vector level share no code with the others,
  # in the builds that inline (an unoptimized build keeps a copy of every
  # inline function, and runs only the tests, on this machine).
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_test(NAME level_objects COMMAND ${Python3_EXECUTABLE}
      ${CMAKE_SOURCE_DIR}/tests/e2e/level_objects_test.py --nm ${CMAKE_NM}
      $<TARGET_OBJECTS:linesubst_core> COMMAND_EXPAND_LISTS)
  endif()
  add_test(NAME e2e COMMAND ${Python3_EXECUTABLE} ${E2E} --exe $<TARGET_FILE:linesubst>)
  add_test(NAME windows COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/window_test.py --exe $<TARGET_FILE:linesubst>
    --artefacts ${CMAKE_BINARY_DIR}/artefacts)
  add_test(NAME faults COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/faults_test.py --exe $<TARGET_FILE:linesubst>
    ${LINESUBST_INJECTOR})
  add_test(NAME destinations COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_SOURCE_DIR}/tests/e2e/destinations_test.py --exe $<TARGET_FILE:linesubst>
    ${LINESUBST_INJECTOR})
  if(NOT LINESUBST_SANITIZE)
    # The checked-in tables are what their generators make: the code pages'
    # from Wine's NLS files, the case folding's from the Unicode data.
    add_test(NAME codepage_tables COMMAND ${Python3_EXECUTABLE}
      ${CMAKE_SOURCE_DIR}/scripts/gen_codepage_tables.py --check)
    add_test(NAME case_table COMMAND ${Python3_EXECUTABLE}
      ${CMAKE_SOURCE_DIR}/scripts/gen_case_table.py --check)
  endif()
  if(LINESUBST_SANITIZE)
    # Any finding ends the program with an error; GUI libraries' own leaks
    # are not ours.
    set(SAN_ENV
      "ASAN_OPTIONS=detect_leaks=1:exitcode=86"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
      "LINESUBST_SANITIZED=1")
    set_tests_properties(e2e windows faults destinations PROPERTIES ENVIRONMENT "${SAN_ENV}")
    set_tests_properties(unit PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=;LC_CTYPE=;${SAN_ENV}")
  endif()
endif()
