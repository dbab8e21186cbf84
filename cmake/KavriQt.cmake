# Qt 5 for the front-panel GUI (KAVRI_GUI), and kavri_add_qt_gtest for its tests.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Test)

# kavri_add_qt_gtest(<name> SOURCES <files...> [LIBS <targets...>])
# A GUI unit or widget test: its main (kavri_qt_testsupport, tests/support/qt) runs every test
# in one QApplication on the offscreen platform, with LeakSanitizer on in the sanitized build.
function(kavri_add_qt_gtest name)
  if(NOT KAVRI_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kavri_qt_testsupport kavri_program_launcher
                        GTest::gtest GTest::gmock pthread)
  # Offscreen only: under a display server the platform plugin leaks in libraries of its own.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
