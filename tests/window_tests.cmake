# The configuration window on the offscreen platform, against the simulated device; included
# from tests/CMakeLists.txt.
add_executable(window_test
    ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_fields_test.cpp
)
target_link_libraries(window_test PRIVATE riztest_support)
# The window's controls by name, from the header that uic makes for rizwindow.
target_include_directories(window_test PRIVATE
    $<TARGET_PROPERTY:rizwindow,BINARY_DIR>/rizwindow_autogen/include)
gtest_discover_tests(window_test PROPERTIES TIMEOUT 60)
