# Qt 5 for the front-panel GUI (KAVRI_GUI), and kavri_add_qt_gtest for its tests.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Test)

# kavri_add_qt_gtest(<name> SOURCES <files...> [LIBS <targets...>])
# A GUI unit or widget test: its main (kavri_qt_testsupport, tests/support/qt) runs every test
# in one QApplication on the offscreen platform, with LeakSanitizer on in the sanitized build.
# Offscreen only: under a display server the platform plugin leaks in libraries of its own.
function(kavri_add_qt_gtest name)
  kavri_add_gtest(${name} ${ARGN} MAIN kavri_qt_testsupport ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  if(TARGET ${name})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()
