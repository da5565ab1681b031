# One CTest entry per GoogleTest suite of a test program, rather than one per
# test: each entry runs its suite's tests in one process. Starting a test
# program costs far more than most tests (the sanitizers' start-up, and under
# Wine a whole Windows process), and the clips a suite shares (shared_clip)
# are then made once per suite instead of once per test.
#
# The suites are listed when CTest runs (as gtest_discover_tests' PRE_TEST
# mode does), so the build never has to run a test program: the list is read
# from `<program> --gtest_list_tests` by test-suites-list.cmake.
#
#   kestrin_add_test_suites(<target> [TIMEOUT <seconds>] [ENVIRONMENT <text>]
#                           [ONE_BY_ONE <suite>...])
#
# The suites named ONE_BY_ONE have an entry (Suite.Test) and a process per
# test, started before the others: suites of slow tests that run better side
# by side (a fresh build has no recorded times for CTest to order them by).
set(KESTRIN_TEST_SUITES_LISTER ${CMAKE_CURRENT_LIST_DIR}/test-suites-list.cmake)

function(kestrin_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT;ENVIRONMENT" "ONE_BY_ONE")
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 900)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(suite_program [==[$<TARGET_FILE:${target}>]==])
set(suite_emulator [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(suite_folder [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(suite_timeout [==[${arg_TIMEOUT}]==])
set(suite_environment [==[${arg_ENVIRONMENT}]==])
set(suite_one_by_one [==[${arg_ONE_BY_ONE}]==])
include([==[${KESTRIN_TEST_SUITES_LISTER}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
