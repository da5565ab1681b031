# cmake -DPYTHON=<python3> -DDATA=<UCD folder> -DGENERATED=<new .cpp> -DCOMMITTED=<.cpp in the tree> -P check-unicode-tables.cmake
#
# Fails when the committed tables differ from those the generator makes from
# the system's Unicode data.
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/generate_unicode_tables.py ${DATA} ${GENERATED}
  RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
  message(FATAL_ERROR "the generator failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GENERATED} ${COMMITTED} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is out of date: run cmake/generate_unicode_tables.py ${DATA} ${COMMITTED}")
endif()
