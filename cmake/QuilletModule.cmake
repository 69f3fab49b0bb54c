# quillet_add_module(NAME SOURCES...): an effect module that exports only
# EntryPointFunc. Filled in with the module frames.
function(quillet_add_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE quillet_toolkit quillet_hostapi)
  if(NOT WIN32)
    target_link_libraries(${name} PRIVATE quillet_runtime_rand)
  endif()
endfunction()
