# Installs every executable defined below src/ beside the shipped web/ folder,
# so that a new command (such as those of src/provisioning) ships without an
# edit here. Test and benchmark programs live outside src/ and stay out.
function(kestrin_collect_programs directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  set(programs)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    kestrin_collect_programs(${child} found)
    list(APPEND programs ${found})
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

set(shipped_programs)
foreach(folder IN ITEMS ${KESTRIN_SOURCE_FOLDERS})
  kestrin_collect_programs(${PROJECT_SOURCE_DIR}/${folder} found)
  list(APPEND shipped_programs ${found})
endforeach()
install(TARGETS ${shipped_programs} RUNTIME DESTINATION .)
install(DIRECTORY web DESTINATION .)

# Builds just what ships (make windows), without the tests.
add_custom_target(shipped_programs DEPENDS ${shipped_programs})
