add_executable(storens_bench ${CMAKE_CURRENT_LIST_DIR}/storens_bench.cpp)
target_link_libraries(storens_bench PRIVATE velmora_storens velmora_oe benchmark::benchmark)
