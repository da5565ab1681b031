# Settings that make a build quicker without changing what it builds.
#
# ccache, when installed, keeps compiled objects across builds and clones
# (a fresh machine gains nothing from it; a developer's second clone does).
#
# A unity build (-DCMAKE_UNITY_BUILD=ON, which the Makefile's test builds set)
# compiles each target's files in batches, so that the heavy headers (JSON,
# Asio, GoogleTest) are read once per batch instead of once per file. The
# files of a batch share one translation unit: names in anonymous namespaces
# must differ across a target's files. A target listed in
# KESTRIN_FILE_BY_FILE_TARGETS (none today), for files that cannot share one
# unit, is compiled file by file, with the heavy headers precompiled instead.
find_program(KESTRIN_CCACHE ccache)
if(KESTRIN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KESTRIN_CCACHE})
endif()

set(KESTRIN_FILE_BY_FILE_TARGETS)

# Applies the above to every C++ target defined in `directory` and below.
function(kestrin_speed_up_targets directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR NOT target IN_LIST KESTRIN_FILE_BY_FILE_TARGETS)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    if(CMAKE_UNITY_BUILD)
      target_precompile_headers(${target} PRIVATE <nlohmann/json.hpp>)
      get_target_property(libraries ${target} LINK_LIBRARIES)
      if("GTest::gtest" IN_LIST libraries OR "GTest::gtest_main" IN_LIST libraries)
        target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
      endif()
    endif()
  endforeach()
  get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    kestrin_speed_up_targets(${child})
  endforeach()
endfunction()
