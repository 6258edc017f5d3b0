# The simulated device's own tests; included from tests/CMakeLists.txt.
add_executable(sim_device_test ${CMAKE_CURRENT_LIST_DIR}/sim_device_test.cpp)
target_link_libraries(sim_device_test PRIVATE riztest_common GTest::gtest_main)
gtest_discover_tests(sim_device_test)
