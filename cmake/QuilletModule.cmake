# Effect modules and their plug-in property lists (PiPL).
#
# An effect module (stroke/CMakeLists.txt, fill/CMakeLists.txt):
#
#   quillet_add_module(Quillet
#     PIPL SkeletonPiPL.json
#     SOURCES Skeleton.cpp Skeleton_Strings.cpp)
#
# builds <build>/<dir>/Quillet.so (Quillet.aex on Windows): a MODULE library
# without the "lib" prefix, hidden visibility so that only EntryPointFunc is
# exported, linked with quillet_toolkit and quillet_hostapi (and, off
# Windows, quillet_runtime_rand, the Windows runtime's rand/srand). PIPL is
# the module's PiPL source, relative to the calling folder; see
# tools/pipl_gen/PiplSource.h for its format.
#
# The PiPL is generated at build time by pipl_gen into
#   <build>/<dir>/<name>.pipl     the raw bytes (target property QUILLET_PIPL_FILE),
#                                 for the Windows PIPL resource and for tests;
#   <build>/<dir>/<name>_pipl.c   the same bytes in an ELF section ".pipl",
#                                 compiled into the module off Windows so the
#                                 host reads them from the file, as it would
#                                 read a Windows module's resource.
#
# Any other target can carry a PiPL of its own, e.g. a test fixture whose
# PiPL deliberately disagrees with what its code reports:
#
#   add_library(mismatch_fixture MODULE MismatchFixture.cpp)
#   quillet_target_pipl(mismatch_fixture MismatchFixturePiPL.json)
#
# or simply quillet_add_module(mismatch_fixture PIPL ... SOURCES ...).
#
# Cross builds cannot run the pipl_gen they build; they take a native one:
#   -DQUILLET_PIPL_GEN=/path/to/native/pipl_gen
#
# On Windows, when cmake/QuilletWindowsResources.cmake defines
# quillet_add_windows_resources(target pipl_file), every target with a PiPL is
# handed to it to turn the raw bytes into the PIPL resource.

set(QUILLET_MODULE_EXPORTS_MAP "${CMAKE_CURRENT_LIST_DIR}/ModuleExports.map")

set(QUILLET_PIPL_GEN "" CACHE FILEPATH
    "A native pipl_gen to run instead of building one (needed when cross-compiling)")
if(QUILLET_PIPL_GEN AND NOT EXISTS "${QUILLET_PIPL_GEN}")
  message(FATAL_ERROR "QUILLET_PIPL_GEN: no such file: ${QUILLET_PIPL_GEN}")
endif()
if(CMAKE_CROSSCOMPILING AND NOT QUILLET_PIPL_GEN)
  message(FATAL_ERROR
    "A cross build cannot run the pipl_gen it builds. Build a native one first "
    "(cmake -S . -B build && cmake --build build --target pipl_gen) and pass "
    "-DQUILLET_PIPL_GEN=<build>/tools/pipl_gen/pipl_gen")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/QuilletWindowsResources.cmake OPTIONAL)

# quillet_generate_pipl(SOURCE PREFIX): the build step that turns SOURCE into
# PREFIX.pipl and PREFIX_pipl.c. A target that lists either output as a source
# waits for it.
function(quillet_generate_pipl source prefix)
  get_filename_component(source_path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(QUILLET_PIPL_GEN)
    set(generator "${QUILLET_PIPL_GEN}")
  else()
    set(generator pipl_gen)
  endif()
  add_custom_command(
    OUTPUT "${prefix}.pipl" "${prefix}_pipl.c"
    COMMAND ${generator} "${source_path}" "${prefix}"
    DEPENDS "${source_path}" ${generator}
    COMMENT "Generating ${prefix}.pipl"
    VERBATIM)
  set_source_files_properties("${prefix}.pipl" PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

# quillet_target_pipl(TARGET SOURCE): generate TARGET's PiPL from SOURCE and
# attach it (see above).
function(quillet_target_pipl target source)
  set(prefix "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  quillet_generate_pipl("${source}" "${prefix}")
  # Listing the raw bytes as a source makes the target wait for them, also
  # where nothing compiles them.
  target_sources(${target} PRIVATE "${prefix}.pipl")
  if(NOT WIN32)
    target_sources(${target} PRIVATE "${prefix}_pipl.c")
  endif()
  set_target_properties(${target} PROPERTIES QUILLET_PIPL_FILE "${prefix}.pipl")

  if(WIN32 AND COMMAND quillet_add_windows_resources)
    quillet_add_windows_resources(${target} "${prefix}.pipl")
  endif()
endfunction()

# quillet_add_module(NAME PIPL SOURCE SOURCES FILES... [EXPORTS SYMBOLS...]):
# an effect module that exports only EntryPointFunc (a linker version script
# off Windows), with its PiPL (see above). EXPORTS names further C symbols a
# test module shows its test.
function(quillet_add_module name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PIPL" "SOURCES;EXPORTS")
  if(NOT ARG_PIPL)
    message(FATAL_ERROR "quillet_add_module(${name}): PIPL <source> is required; "
                        "the host cannot load a module without its property list")
  endif()
  set(sources ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "quillet_add_module(${name}): no SOURCES given")
  endif()

  add_library(${name} MODULE ${sources})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".aex")
  endif()
  target_link_libraries(${name} PRIVATE quillet_toolkit quillet_hostapi)
  if(NOT WIN32)
    target_link_libraries(${name} PRIVATE quillet_runtime_rand)
    set(exports_map "${QUILLET_MODULE_EXPORTS_MAP}")
    if(ARG_EXPORTS)
      # Test modules may show a few more symbols to their test.
      list(JOIN ARG_EXPORTS ";\n    " extra)
      set(exports_map "${CMAKE_CURRENT_BINARY_DIR}/${name}_exports.map")
      file(WRITE "${exports_map}"
           "{\n  global:\n    EntryPointFunc;\n    ${extra};\n  local:\n    *;\n};\n")
    endif()
    target_link_options(${name} PRIVATE "-Wl,--version-script=${exports_map}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${exports_map}")
  endif()
  quillet_target_pipl(${name} "${ARG_PIPL}")
endfunction()
