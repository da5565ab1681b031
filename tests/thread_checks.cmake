# Concurrency tests, built once more with ThreadSanitizer into one program
# (`make test` runs it from build/tsan; KESTRIN_TSAN=ON builds nothing else
# of tests/). To check another test file, add it to the list; a test of a
# subsystem not yet linked needs its library below.
set(thread_checked_tests
  app/quit_sequence_test.cpp
  app/server_test.cpp
  local_ai/client_embed_test.cpp
  local_ai/embedding_cache_test.cpp
  app/preview_registry_test.cpp
  catalog/search_while_writing_test.cpp
  catalog/search_equivalence_test.cpp
  catalog/index_threads_test.cpp
  catalog/kept_vectors_test.cpp
  catalog/kept_rows_test.cpp
  catalog/literal_search.cpp
  catalog/cache_statistics_test.cpp
  catalog/inventory_test.cpp
  catalog/scan_controls_test.cpp
  catalog/search_fixture.cpp
  catalog/catalog_fixture.cpp
)
list(TRANSFORM thread_checked_tests PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
add_executable(thread_checks ${thread_checked_tests})
target_link_libraries(thread_checks PRIVATE kestrin_app kestrin_test_support GTest::gtest_main GTest::gmock)
target_compile_definitions(thread_checks PRIVATE KESTRIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The model server stand-in is the one other program these tests start.
target_compile_definitions(thread_checks PRIVATE KESTRIN_MODEL_STAND_IN="$<TARGET_FILE:model_stand_in>")
add_dependencies(thread_checks model_stand_in)
# A race report fails the test; tsan.supp names the third-party code whose
# reports are not ours to fix.
kestrin_add_test_suites(thread_checks ONE_BY_ONE ${KESTRIN_ONE_BY_ONE_TEST_SUITES}
  ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp")
