# Reading and commanding the device from a real window, against the simulated device; included
# from tests/CMakeLists.txt.
add_executable(operations_test
    ${CMAKE_CURRENT_LIST_DIR}/operations_read_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/operations_command_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/operations_gate_test.cpp
)
target_link_libraries(operations_test PRIVATE riztest_support)
# ui_config_window.h, made by rizwindow's AUTOUIC, for reaching the window's controls.
target_include_directories(operations_test PRIVATE
    $<TARGET_PROPERTY:rizwindow,BINARY_DIR>/rizwindow_autogen/include)
gtest_discover_tests(operations_test TEST_PREFIX "operations." PROPERTIES TIMEOUT 60)
