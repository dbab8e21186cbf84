# FpgaControl's core (construction, start-up, identity, options, flash, trigger source) and
# the placeholders of the groups built later; linked into the board-support library.
add_library(bsp_fpga_core STATIC
  src/fpga_control.cpp
  src/fpga_board.cpp
  src/fpga_identity.cpp
  src/fpga_options.cpp
  src/fpga_flash.cpp
  src/fpga_trigger_core.cpp
  src/fpga_control_pending.cpp
  src/option_text.cpp
  src/calib_info.cpp)
set_target_properties(bsp_fpga_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(bsp_fpga_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(bsp_fpga_core PUBLIC bsp_core regaccess fpgaburn selftest devconfig kavri_sim_env modlog)

add_subdirectory(tests/fpga_core)
