# The dependencies of the MinGW build, made from what Debian has: header-only
# libraries from the host's include folder (only their own folders, never the
# folder itself), SQLite from its amalgamation, and libarchive and GoogleTest
# from Debian's source packages.

# Boost and nlohmann_json: a folder of links to just those two header trees.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(tree boost nlohmann stb)
  if(NOT EXISTS ${KESTRIN_HOST_HEADERS}/${tree})
    message(FATAL_ERROR "${KESTRIN_HOST_HEADERS}/${tree} is missing (scripts/install-deps.sh --windows installs it)")
  endif()
  file(MAKE_DIRECTORY ${host_headers})
  if(NOT EXISTS ${host_headers}/${tree})
    file(CREATE_LINK ${KESTRIN_HOST_HEADERS}/${tree} ${host_headers}/${tree} SYMBOLIC)
  endif()
endforeach()
add_library(Boost::boost INTERFACE IMPORTED GLOBAL)
set_target_properties(Boost::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
# stb's image reader (the stills' perceptual hashes): one header, no sources.
add_library(stb::image INTERFACE IMPORTED GLOBAL)
set_target_properties(stb::image PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers}/stb)

add_subdirectory(${PROJECT_SOURCE_DIR}/third_party/sqlite ${CMAKE_BINARY_DIR}/third_party/sqlite)
add_subdirectory(${PROJECT_SOURCE_DIR}/third_party/libarchive ${CMAKE_BINARY_DIR}/third_party/libarchive)

if(KESTRIN_TESTS)
  set(KESTRIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${KESTRIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gtest_main gmock gmock_main)
    target_compile_options(${library} PRIVATE -w)
    if(NOT TARGET GTest::${library})  # older releases have no such names
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
