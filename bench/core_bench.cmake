# Extraction core: unique names at scale, link harvesting throughput, format expansion.
add_executable(core_bench ${CMAKE_CURRENT_LIST_DIR}/core_bench.cpp)
target_link_libraries(core_bench PRIVATE velmora_core benchmark::benchmark)
