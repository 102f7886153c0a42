# Helpers shared by the two device libraries (libpellick.so, libcorvash.so).

# Hidden symbols for a library's internals (a static library linked into the shared library,
# its unit tests and its fuzz target).
function(tessaly_hidden_internals target)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The shared library NAME from EXPORTS (a source file) over INTERNALS: only the exports are
# visible, all under the version node of MAP. EXTRA_LINK_OPTIONS are added to the link.
function(tessaly_device_library name)
  cmake_parse_arguments(ARG "" "EXPORTS;INTERNALS;MAP;DEFINE" "EXTRA_LINK_OPTIONS" ${ARGN})
  add_library(${name} SHARED ${ARG_EXPORTS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINE})
  target_link_libraries(${name} PRIVATE ${ARG_INTERNALS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${ARG_MAP})
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${ARG_MAP}
    -Wl,--exclude-libs,ALL
    ${ARG_EXTRA_LINK_OPTIONS})
  if(NOT TESSALY_SANITIZE AND NOT TESSALY_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# A libFuzzer program TARGET from SOURCE plus the sources of INTERNALS (the static libraries of
# a device library, each with the folder its sources are relative to), built with the fuzzer and
# the sanitizers, and a CTest test NAME (label `fuzz`) that runs it for 20 seconds with DICT.
function(tessaly_fuzz_test name)
  cmake_parse_arguments(ARG "" "TARGET;SOURCE;DICT" "INTERNALS" ${ARGN})
  set(sources ${ARG_SOURCE})
  foreach(internal IN LISTS ARG_INTERNALS)
    get_target_property(internal_sources ${internal} SOURCES)
    get_target_property(internal_dir ${internal} SOURCE_DIR)
    list(TRANSFORM internal_sources PREPEND ${internal_dir}/)
    list(APPEND sources ${internal_sources})
  endforeach()
  add_executable(${ARG_TARGET} ${sources})
  target_include_directories(${ARG_TARGET} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${ARG_TARGET} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${ARG_TARGET} PRIVATE -fsanitize=fuzzer,address,undefined)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
    COMMAND ${ARG_TARGET} -max_total_time=20 -rss_limit_mb=1024 -dict=${ARG_DICT} ${corpus})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
