# rizconfig feed as systemd runs it: the built rizconfig with no display against the simulated
# device, its file written by each test, a stand-in systemctl on PATH; sd_notify read on a
# socket the test listens on. Then node_exporter reading the feeder's metrics beside show's.
# Included from tests/CMakeLists.txt.
add_executable(feed_test
    ${CMAKE_CURRENT_LIST_DIR}/feed_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/feed_run_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/feed_record_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/feed_board_test.cpp
)
target_link_libraries(feed_test PRIVATE riztest_common nlohmann_json::nlohmann_json
                                        GTest::gtest_main)
target_include_directories(feed_test PRIVATE ${PROJECT_SOURCE_DIR})
# A disk whose flush hangs while a flag file exists, preloaded into the feeder.
add_library(hanging_fsync SHARED ${CMAKE_CURRENT_LIST_DIR}/support/hanging_fsync.cpp)
target_link_libraries(hanging_fsync PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(feed_test PRIVATE RIZCONFIG_PATH="${RIZCONFIG_EXE}"
                                             HANGING_FSYNC_PATH="$<TARGET_FILE:hanging_fsync>")
add_dependencies(feed_test rizconfig hanging_fsync)
gtest_discover_tests(feed_test TEST_PREFIX "feed." PROPERTIES TIMEOUT 120)

find_program(NODE_EXPORTER prometheus-node-exporter)
add_test(NAME feed.node_exporter_reads_both_textfiles
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/feed_node_exporter.sh ${RIZCONFIG_EXE} ${RIZSIM_EXE}
                 "${NODE_EXPORTER}")
set_tests_properties(feed.node_exporter_reads_both_textfiles PROPERTIES TIMEOUT 120)
