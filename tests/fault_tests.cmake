# The tool against a misbehaving device: unplugged mid-exchange, silent, slow, flooding, not
# taking writes; two copies; garbage on the line; the heartbeat start's deadline. Included
# from tests/CMakeLists.txt.
add_executable(fault_test
    ${CMAKE_CURRENT_LIST_DIR}/fault_unplug_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_device_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_garbage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fault_programs_test.cpp
)
target_link_libraries(fault_test PRIVATE riztest_support)
# The window's controls by name, from the header that uic makes for rizwindow.
target_include_directories(fault_test PRIVATE
    $<TARGET_PROPERTY:rizwindow,BINARY_DIR>/rizwindow_autogen/include)
target_compile_definitions(fault_test PRIVATE RIZCONFIG_PATH="${RIZCONFIG_EXE}")
add_dependencies(fault_test rizconfig)
gtest_discover_tests(fault_test TEST_PREFIX "fault." PROPERTIES TIMEOUT 300)
