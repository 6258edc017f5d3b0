# The simulated device's own tests; included from tests/CMakeLists.txt.
add_executable(sim_device_test ${CMAKE_CURRENT_LIST_DIR}/sim_device_test.cpp)
target_link_libraries(sim_device_test PRIVATE riztest_common GTest::gtest_main)
gtest_discover_tests(sim_device_test)

# Which way --time-scale goes, with an example of each, in the help a user reads first.
add_test(NAME sim.help_says_which_way_the_time_scale_goes COMMAND rizsim --help)
set_tests_properties(sim.help_says_which_way_the_time_scale_goes PROPERTIES
    PASS_REGULAR_EXPRESSION "below 1 the device runs faster.*0[.]05: 20 times faster.*20: 20 times slower")
