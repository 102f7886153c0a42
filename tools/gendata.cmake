# tessaly-gendata: synthetic staff and a year of card records for benchmarks.
add_executable(tessaly-gendata
  ${CMAKE_CURRENT_LIST_DIR}/generate-data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gendata/synth.cpp)
target_include_directories(tessaly-gendata PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessaly-gendata PRIVATE tessaly_core tessaly_terminals)
