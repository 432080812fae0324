# Helpers shared by the layer, test, bench and fuzz folders.

# velmora_test(NAME src... LIBS lib...)
# One GoogleTest program; every test in it is registered with CTest. Tests find
# their fixtures through VELMORA_SOURCE_DIR and the shared real-world corpus through
# VELMORA_CORPUS_DIR (which may not exist: such tests skip).
function(velmora_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
endfunction()

# velmora_fuzz(NAME SECONDS n SEEDS dir src... LIBS lib...)
# One libFuzzer target. scripts/fuzz runs it for SECONDS, seeded from SEEDS (a folder
# of the source tree), reading the list this function writes.
function(velmora_fuzz name)
  cmake_parse_arguments(ARG "" "SECONDS;SEEDS" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzz-targets.list
       "${name}\t${ARG_SECONDS}\t${PROJECT_SOURCE_DIR}/${ARG_SEEDS}\n")
endfunction()
