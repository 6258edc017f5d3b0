# The heartbeat relay: its channel and who it serves, without Qt (it forks to act as another
# user). Included from tests/CMakeLists.txt.
add_executable(relay_link_test ${CMAKE_CURRENT_LIST_DIR}/relay_link_test.cpp)
target_link_libraries(relay_link_test PRIVATE riztest_common GTest::gtest_main)
gtest_discover_tests(relay_link_test PROPERTIES TIMEOUT 60)
