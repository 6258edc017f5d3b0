# The state record and what reads it, as a user and systemd run the built rizconfig against the
# simulated device: why, the shutdown's stop, the system-sleep hook, hold, the boot-loop rule.
# Included from tests/CMakeLists.txt.
#
# The system-sleep hook as installed, but naming this build's rizconfig (and no options file).
function(riz_write_test_sleep_hook output)
    set(CMAKE_INSTALL_FULL_BINDIR ${PROJECT_BINARY_DIR})
    set(CMAKE_INSTALL_FULL_SYSCONFDIR ${CMAKE_CURRENT_BINARY_DIR}/no-options-file)
    configure_file(${PROJECT_SOURCE_DIR}/dist/rizconfig.sleep.in ${output} @ONLY)
endfunction()
set(test_sleep_hook ${CMAKE_CURRENT_BINARY_DIR}/sleep-hook/rizconfig)
riz_write_test_sleep_hook(${test_sleep_hook})

add_executable(record_test
    ${CMAKE_CURRENT_LIST_DIR}/record_why_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_disarm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_writers_test.cpp
)
target_link_libraries(record_test PRIVATE riztest_common nlohmann_json::nlohmann_json
                                          GTest::gtest_main)
target_include_directories(record_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(record_test PRIVATE RIZCONFIG_PATH="${RIZCONFIG_EXE}"
                                               SLEEP_HOOK_PATH="${test_sleep_hook}")
add_dependencies(record_test rizconfig)
gtest_discover_tests(record_test TEST_PREFIX "record." PROPERTIES TIMEOUT 120)
