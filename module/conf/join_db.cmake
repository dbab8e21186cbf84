# Joins the command data base fragments of FRAGMENT_DIR in file-name order into OUTPUT.
# Run as: cmake -DFRAGMENT_DIR=<dir> -DOUTPUT=<file> -P join_db.cmake
file(GLOB fragments "${FRAGMENT_DIR}/*.yaml")
list(SORT fragments)
if(NOT fragments)
  message(FATAL_ERROR "no data base fragments in ${FRAGMENT_DIR}")
endif()
set(text "# Generated from ${FRAGMENT_DIR}; edit the fragments, not this file.\n")
foreach(fragment IN LISTS fragments)
  file(READ "${fragment}" part)
  string(APPEND text "${part}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
