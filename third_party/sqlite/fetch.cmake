# cmake -DPACKAGE=<name@version> -DEXPECTED_SHA256=<hex> -DDOWNLOADS=<folder> -DOUTPUT=<folder> -P fetch.cmake
#
# Gets the npm package that carries the SQLite amalgamation with npm's own
# client, refuses it unless its SHA-256 is the expected one, and unpacks only
# sqlite3.c and sqlite3.h into OUTPUT.
foreach(variable PACKAGE EXPECTED_SHA256 DOWNLOADS OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not given")
  endif()
endforeach()

string(REGEX REPLACE "^(.*)@(.*)$" "\\1-\\2.tgz" tarball_name "${PACKAGE}")
set(tarball ${DOWNLOADS}/${tarball_name})
file(MAKE_DIRECTORY ${DOWNLOADS})

if(EXISTS ${tarball})
  file(SHA256 ${tarball} actual)
  if(NOT actual STREQUAL EXPECTED_SHA256)
    file(REMOVE ${tarball})
  endif()
endif()
if(NOT EXISTS ${tarball})
  find_program(NPM npm REQUIRED)
  message(STATUS "Fetching ${PACKAGE} for the SQLite amalgamation")
  execute_process(COMMAND ${NPM} pack ${PACKAGE} --pack-destination ${DOWNLOADS} --silent
    WORKING_DIRECTORY ${DOWNLOADS} RESULT_VARIABLE packed ERROR_VARIABLE errors)
  if(NOT packed EQUAL 0 OR NOT EXISTS ${tarball})
    message(FATAL_ERROR "npm pack ${PACKAGE} failed: ${errors}")
  endif()
endif()

file(SHA256 ${tarball} actual)
if(NOT actual STREQUAL EXPECTED_SHA256)
  file(REMOVE ${tarball})
  message(FATAL_ERROR "${tarball_name} has SHA-256 ${actual}, expected ${EXPECTED_SHA256}")
endif()

set(unpacked ${DOWNLOADS}/unpacked)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf ${tarball} package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE extracted)
if(NOT extracted EQUAL 0)
  message(FATAL_ERROR "${tarball_name} holds no SQLite amalgamation")
endif()
file(MAKE_DIRECTORY ${OUTPUT})
file(COPY ${unpacked}/package/deps/sqlite3/sqlite3.c ${unpacked}/package/deps/sqlite3/sqlite3.h DESTINATION ${OUTPUT})
file(REMOVE_RECURSE ${unpacked})
