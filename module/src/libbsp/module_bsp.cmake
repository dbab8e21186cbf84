# libmodule_bsp: the entry points, the command frame, the parameter stash with stored setups,
# the CC_ callbacks and the command data base the library is checked against.

# The command data base, joined from the fragments of module/conf/db into <build>/conf.
set(KAVRI_MODULE_DB_DIR ${CMAKE_SOURCE_DIR}/module/conf/db)
set(KAVRI_MODULE_DB ${CMAKE_BINARY_DIR}/conf/zrx_scpi_db.yaml CACHE INTERNAL "generated command data base")
file(GLOB module_db_fragments CONFIGURE_DEPENDS ${KAVRI_MODULE_DB_DIR}/*.yaml)
add_custom_command(
  OUTPUT ${KAVRI_MODULE_DB}
  COMMAND ${CMAKE_COMMAND} -DFRAGMENT_DIR=${KAVRI_MODULE_DB_DIR} -DOUTPUT=${KAVRI_MODULE_DB}
          -P ${CMAKE_SOURCE_DIR}/module/conf/join_db.cmake
  DEPENDS ${module_db_fragments} ${CMAKE_SOURCE_DIR}/module/conf/join_db.cmake
  COMMENT "Joining the command data base zrx_scpi_db.yaml")
add_custom_target(module_db ALL DEPENDS ${KAVRI_MODULE_DB})
install(FILES ${KAVRI_MODULE_DB} DESTINATION share/kavri/module/conf)

# The frame and the callbacks; an object library so every exported callback reaches the
# shared library whether or not something in it refers to it.
file(GLOB bsp_shape_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/shapes/*.cpp)
add_library(bsp_frame OBJECT
  src/bsp_record.cpp
  src/position_table.cpp
  src/command_frame.cpp
  src/command_db_check.cpp
  ${bsp_shape_sources}
  src/stash_table.cpp
  src/param_stash.cpp
  src/common_callbacks.cpp
  src/error_queue_callback.cpp
  src/setup_callbacks.cpp
  src/disabled_callbacks.cpp)
set_target_properties(bsp_frame PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(bsp_frame PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(bsp_frame PUBLIC bsp_core module_bsp_api selftest devconfig modlog)

add_library(module_bsp SHARED
  src/bsp_entry_points.cpp
  src/controller_hooks.cpp)
target_include_directories(module_bsp PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(module_bsp PRIVATE bsp_frame bsp_fpga_core)
add_dependencies(module_bsp module_db)

add_subdirectory(tests/frame)
