# The command line's subcommands as a user runs them: the built rizconfig with no display
# against the simulated device. Included from tests/CMakeLists.txt.
add_executable(cli_test
    ${CMAKE_CURRENT_LIST_DIR}/cli_show_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli_set_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli_watch_test.cpp
)
target_link_libraries(cli_test PRIVATE riztest_common GTest::gtest_main)
# exit_statuses.h
target_include_directories(cli_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(cli_test PRIVATE RIZCONFIG_PATH="${RIZCONFIG_EXE}"
                                           RIZSIM_PATH="${RIZSIM_EXE}")
add_dependencies(cli_test rizconfig rizsim)
gtest_discover_tests(cli_test TEST_PREFIX "cli." PROPERTIES TIMEOUT 120)
