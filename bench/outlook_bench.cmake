# Outlook source: rebuilding HTML and text bodies from their RTF.
add_executable(outlook_bench ${CMAKE_CURRENT_LIST_DIR}/outlook_bench.cpp)
target_link_libraries(outlook_bench PRIVATE velmora_outlook benchmark::benchmark)
