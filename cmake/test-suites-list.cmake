# Run by CTest (see test-suites.cmake): adds a test per suite that
# `suite_program --gtest_list_tests` names.
if(NOT EXISTS "${suite_program}")
  # As for any test whose program is missing: it fails, naming the program.
  get_filename_component(missing "${suite_program}" NAME)
  add_test("${missing}_NOT_BUILT" "${suite_program}")
  return()
endif()
execute_process(
  COMMAND ${suite_emulator} "${suite_program}" --gtest_list_tests
  WORKING_DIRECTORY "${suite_folder}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE listed
  TIMEOUT 120)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${suite_program} failed (${listed}):\n${listing}\n${listing_errors}")
endif()
# Suites are the lines that do not start with a space, "Name." or
# "Prefix/Name." followed by a comment for typed suites; comments may hold any
# character, so they go first.
string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
function(kestrin_listed_test name filter cost)
  add_test("${name}" ${suite_emulator} "${suite_program}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES
    WORKING_DIRECTORY "${suite_folder}"
    TIMEOUT "${suite_timeout}"
    COST "${cost}")
  if(suite_environment)
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${suite_environment}")
  endif()
endfunction()

set(long -1)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\. *$")
    set(suite "${CMAKE_MATCH_1}")
    list(FIND suite_long "${suite}" long)
    if(long EQUAL -1)
      kestrin_listed_test("${suite}" "${suite}.*" 0)
    endif()
  elseif(NOT long EQUAL -1 AND line MATCHES "^  ([A-Za-z0-9_/]+) *$")
    kestrin_listed_test("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}" 30)
  endif()
endforeach()
