# Helpers for unit tests and fuzz targets. A component's tests/CMakeLists.txt
# calls kavri_add_gtest(...) once per test program.
if(KAVRI_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "The tests of a cross build run under an emulator: install qemu-user "
                        "(./run-tests.sh --armhf does) or configure with -DKAVRI_TESTS=OFF")
  endif()
endif()

# The test helpers (tests/support) serve the tests and the benchmarks alike.
if(KAVRI_TESTS OR KAVRI_BENCH)
  # testsupport/program_launcher.h (target kavri_program_launcher): how tests and the test helpers
  # start the programs of this build tree.
  set(KAVRI_PROGRAM_LAUNCHER_ARGS "")
  foreach(arg IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    if(KAVRI_PROGRAM_LAUNCHER_ARGS)
      string(APPEND KAVRI_PROGRAM_LAUNCHER_ARGS ", ")
    endif()
    string(APPEND KAVRI_PROGRAM_LAUNCHER_ARGS "\"${arg}\"")
  endforeach()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/program_launcher.h.in
                 ${CMAKE_BINARY_DIR}/generated/include/testsupport/program_launcher.h @ONLY)
  add_library(kavri_program_launcher INTERFACE)
  target_include_directories(kavri_program_launcher INTERFACE ${CMAKE_BINARY_DIR}/generated/include)
endif()

if(KAVRI_TESTS)
  # The fuzz targets need coverage in the code they reach, not in the test programs' own code:
  # without it a test file compiles faster and its checks run faster.
  set(KAVRI_TEST_CODE_OPTIONS "")
  if(KAVRI_FUZZ)
    set(KAVRI_TEST_CODE_OPTIONS -fno-sanitize=fuzzer-no-link)
  endif()
  # gtest's and gmock's headers, precompiled once for every test program: parsing them took most
  # of a test file's compile time. A precompiled header is used only with the flags it was built
  # with: every test program compiles with -fPIC, as those linking Qt must.
  add_executable(kavri_gtest_pch ${CMAKE_CURRENT_LIST_DIR}/gtest_pch.cpp)
  target_link_libraries(kavri_gtest_pch PRIVATE GTest::gtest GTest::gtest_main GTest::gmock pthread)
  target_compile_options(kavri_gtest_pch PRIVATE -fPIC ${KAVRI_TEST_CODE_OPTIONS})
  target_precompile_headers(kavri_gtest_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  set_target_properties(kavri_gtest_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
endif()

# Every test carries the label of its kind: "integration" for the programs of tests/integration
# (whole programs started as a user starts them), "unit" for the others, "fuzz" for the fuzz
# targets; e.g. `ctest -L unit`. Target kavri_tests builds every test program and what they
# start, and nothing else (the armhf test build builds only that).
function(kavri_test_kind out)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/tests/integration/" at)
  if(at EQUAL 0)
    set(${out} integration PARENT_SCOPE)
  else()
    set(${out} unit PARENT_SCOPE)
  endif()
endfunction()

function(kavri_count_as_test target)
  set_property(GLOBAL APPEND PROPERTY KAVRI_TEST_PROGRAMS ${target})
endfunction()

# Called once, after every component: the target kavri_tests.
function(kavri_add_tests_target)
  get_property(programs GLOBAL PROPERTY KAVRI_TEST_PROGRAMS)
  if(programs)
    add_custom_target(kavri_tests)
    add_dependencies(kavri_tests ${programs})
  endif()
endfunction()

# kavri_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [MAIN <target>] [ENVIRONMENT <NAME=value>])
# MAIN replaces gtest's own main (the GUI tests' main, see kavri_add_qt_gtest); ENVIRONMENT is
# a variable set for every test of the program.
function(kavri_add_gtest name)
  if(NOT KAVRI_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "MAIN;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gtest_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavri_program_launcher
                        GTest::gtest ${ARG_MAIN} GTest::gmock pthread)
  target_compile_options(${name} PRIVATE -fPIC ${KAVRI_TEST_CODE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM kavri_gtest_pch)
  # C files (checks that a header compiles as C) have no C++ header to precompile.
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  kavri_count_as_test(${name})
  kavri_test_kind(kind)
  # Each bound stays three times above the longest test of its kind measured on a loaded
  # 2-core machine (integration: about 200 s, a bench instrument restarted twice; unit: about
  # 60 s), so only a hang meets it.
  if(kind STREQUAL integration)
    set(timeout 900)
  else()
    set(timeout 300)
  endif()
  set(properties TIMEOUT ${timeout} LABELS ${kind})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
  endif()
  # Discovery runs the test program (through the emulator in a cross build): allow for
  # qemu-user on a busy 2-core machine.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
endfunction()

# kavri_add_fuzz(<name> SOURCES <files...> [LIBS <targets...>] CORPUS <dir> [RUNS <n>])
# Fuzz targets run under ctest and may use the test helpers (kavri_testsupport).
if(KAVRI_FUZZ AND NOT KAVRI_TESTS)
  message(FATAL_ERROR "KAVRI_FUZZ needs KAVRI_TESTS: the fuzz targets run under ctest with the test helpers")
endif()
# The checked-in corpus is read only; new inputs go to a folder in the build tree. Under ctest
# a target replays its corpus and then tries RUNS new inputs (default 5000, a fixed seed): a
# check on every run of the suite; longer fuzzing runs the program by hand with -runs=-1.
function(kavri_add_fuzz name)
  if(NOT KAVRI_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 5000)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME fuzz.${name}
           COMMAND ${name} -runs=${ARG_RUNS} -seed=1 -max_total_time=120 -rss_limit_mb=2048 ${work} ${ARG_CORPUS})
  # Three times the time bound above, which a loaded machine reaches with fewer runs.
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 400 LABELS fuzz)
  kavri_count_as_test(${name})
endfunction()
