add_executable(mime_bench ${CMAKE_CURRENT_LIST_DIR}/mime_bench.cpp)
target_link_libraries(mime_bench PRIVATE velmora_mime benchmark::benchmark)
