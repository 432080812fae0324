# The wizard driven by code, timed against velmora-cli by bench/wizard_vs_cli.sh.
add_executable(velmora-wizard-run ${CMAKE_CURRENT_LIST_DIR}/WizardRun.cpp)
target_link_libraries(velmora-wizard-run PRIVATE velmora_ui_lib)
